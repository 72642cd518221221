// The one place where kernel paths are built and kernel files are read.
//
// Every path the tool touches is formatted here from a root prefix that is
// empty in the shipped binary, so the tool reads the live /sys and /proc. Only
// test code sets the prefix (there is no option or environment variable for
// it), to point the stages at a fixture tree on disk.
//
// Reading and parsing are kept apart: read_file_text() only moves bytes from
// a file into a fixed buffer, and the stages hand that text to parsers that
// work on plain strings.
#pragma once

#include <array>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>

inline constexpr std::size_t pathCapacity = 256;
using PathBuffer = std::array<char, pathCapacity>;

// Large enough for the identification command with a quoted, prefixed path.
inline constexpr std::size_t commandCapacity = 4 * pathCapacity;
using CommandBuffer = std::array<char, commandCapacity>;

// Test code only. The root must not end in '/' ("" restores the live system).
// Returns false, leaving the root unchanged, if it does not fit.
bool set_kernel_root(const char* root);

// Test code only: every path that read_file_text or path_exists is handed is
// shown to the observer first, so a test can fail on a file it did not mean
// the stages to touch. nullptr (the start value) removes it.
using FILE_OBSERVER = void (*)(const char* path, void* context);
void set_file_observer(FILE_OBSERVER observer, void* context);

// A path built from the root prefix, fixed pieces and CPU or policy numbers
// ("%d"), for a file that the builders below do not name (a section's own):
// KERNEL_PATH(path).text("/sys/class/thermal/thermal_zone").number(k).text("/temp").done().
// One that does not fit is reported (done() returns false and leaves an
// empty path), never silently cut into the name of another file. The
// snapshot builds two paths per CPU, so this is done by hand rather than
// through snprintf's format parsing.
class KERNEL_PATH {
public:
    explicit KERNEL_PATH(PathBuffer& path);

    KERNEL_PATH& text(const char* piece) {
        const std::size_t length = std::strlen(piece);
        if (length >= path_.size() - used_) {
            fits_ = false;
        } else {
            std::memcpy(path_.data() + used_, piece, length);
            used_ += length;
        }
        return *this;
    }

    KERNEL_PATH& number(int value) {
        std::array<char, 16> digits{};
        const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size() - 1, value);
        *end = '\0';
        return text(digits.data());
    }

    [[nodiscard]] bool done() {
        path_[fits_ ? used_ : 0] = '\0';
        return fits_;
    }

private:
    PathBuffer& path_;
    std::size_t used_ = 0;
    bool fits_ = true;
};

// Each builder returns false, leaving an empty path, when the path does not
// fit its buffer; the caller then treats the file as absent.
[[nodiscard]] bool policy_dir_path(PathBuffer& path, int policy);
[[nodiscard]] bool time_in_state_path(PathBuffer& path, int policy);
[[nodiscard]] bool cpu_dir_path(PathBuffer& path, int cpu);
[[nodiscard]] bool cpu_online_path(PathBuffer& path, int cpu);
[[nodiscard]] bool proc_stat_path(PathBuffer& path);

// The files of one cpuidle state, /sys/devices/system/cpu/cpuN/cpuidle/stateK/.
enum class IDLE_FILE { name, time, usage, above, below, rejected };
[[nodiscard]] bool idle_state_path(PathBuffer& path, int cpu, int state, IDLE_FILE file);
// /sys/devices/system/cpu/cpuidle/current_driver.
[[nodiscard]] bool idle_driver_path(PathBuffer& path);
// /sys/devices/system/cpu/cpuidle/current_governor_ro, or with readOnly
// false current_governor (the name under the cpuidle_sysfs_switch boot
// option, and since 5.7 beside the _ro one).
[[nodiscard]] bool idle_governor_path(PathBuffer& path, bool readOnly);

// The limit files of a cpufreq policy, policyN/scaling_min_freq and so on.
enum class LIMIT_FILE { scalingMin, scalingMax, cpuinfoMin, cpuinfoMax, totalTrans, governor };
[[nodiscard]] bool policy_limit_path(PathBuffer& path, int policy, LIMIT_FILE file);

// The devfreq class folder, /sys/class/devfreq, and the files of one of its
// devices, /sys/class/devfreq/<name>/governor and so on. A name is one
// entry of the folder (no '/'); one that does not fit gives no path.
enum class DEVFREQ_FILE { governor, minFreq, maxFreq, transStat };
[[nodiscard]] bool devfreq_class_path(PathBuffer& path);
[[nodiscard]] bool devfreq_file_path(PathBuffer& path, const char* device, DEVFREQ_FILE file);

// Hands each entry of the folder at path but "." and ".." to take, in the
// order the kernel lists them, through a fixed buffer (getdents64, no
// allocation, unlike opendir). False when the folder cannot be opened or
// listed; the entries handed out before a failed listing stay handed out.
using FOLDER_ENTRY = void (*)(const char* name, void* context);
bool list_folder(const PathBuffer& path, FOLDER_ENTRY take, void* context);
// The ACPI CPPC registers of a CPU as the kernel shows them,
// /sys/devices/system/cpu/cpuN/acpi_cppc/feedback_ctrs and so on: present
// when the firmware describes the CPU with a _CPC object, whichever cpufreq
// driver runs.
enum class CPPC_FILE {
    feedbackCtrs,
    referencePerf,
    wraparoundTime,
    highestPerf,
    nominalPerf,
    lowestPerf,
    nominalFreq,
    lowestFreq
};
[[nodiscard]] bool cppc_file_path(PathBuffer& path, int cpu, CPPC_FILE file);

// A cpufreq policy's frequency readings, policyN/cpuinfo_avg_freq (the
// activity monitors' recent average, on kernels that have it) and
// policyN/scaling_cur_freq.
enum class POLICY_FREQ_FILE { avgFreq, curFreq };
[[nodiscard]] bool policy_freq_path(PathBuffer& path, int policy, POLICY_FREQ_FILE file);

// The folders where --energy finds its sensors: /sys/class/hwmon,
// /sys/class/power_supply and /sys/bus/iio/devices (rails: the IIO devices
// with an energy_value file). A device is one entry of its folder, a file
// one name in the device's folder; neither may hold a '/'.
enum class ENERGY_CLASS : unsigned char { hwmon, powerSupply, rails };
[[nodiscard]] bool energy_class_path(PathBuffer& path, ENERGY_CLASS folder);
[[nodiscard]] bool energy_file_path(PathBuffer& path, ENERGY_CLASS folder, const char* device, const char* file);

// The identification file: its folder, walked to from the root one name at
// a time, and its name in that folder.
inline constexpr const char* idFolderPath = "/mnt/data";
inline constexpr const char* idFileName = "deviceId.txt";

// The folder that stands for "/" in every kernel path: liveRoot in the
// shipped binary (walks then start at "/" itself), else a descriptor
// (O_CLOEXEC) of the test root for the caller to close, or -1 with errno
// set when it cannot be opened.
inline constexpr int liveRoot = -2;
int open_root_folder();

// "cat /proc/cpuinfo | grep Hardware", with the path under the root prefix,
// single-quoted when a prefix is set. Its standard output is the
// identification file.
[[nodiscard]] bool identification_command(CommandBuffer& command);

// Existence only, not readability.
bool path_exists(const PathBuffer& path);

// How much of each kind of file is read at most. A sysfs attribute is at most
// one page (64 KiB is the largest arm64 page size); /proc/stat holds one line
// per CPU, about 100 to 250 bytes each, before the interrupt counters, and
// 1 MiB covers 1024 CPUs several times over. The caps keep a hostile file
// (a 100 MB time_in_state, an endless /proc/stat) from stalling a snapshot.
inline constexpr std::size_t sysfsReadCap = std::size_t{64} * 1024;
inline constexpr std::size_t procStatReadCap = std::size_t{1024} * 1024;

struct FILE_TEXT {
    bool opened;       // false: the file could not be opened
    bool exists;       // when not opened: whether the path exists all the same
    const char* data;  // the bytes read, valid until the next read_file_text
    std::size_t size;
    int readError;  // errno of a read that failed, ending the text; 0: none
};

// What a file whose path could not be built reads as: not there.
inline constexpr FILE_TEXT absentFile{false, false, nullptr, 0, 0};

// A cpufreq policy none of whose CPUs is online stays in sysfs, and its files
// still open, but the kernel answers every read of its attributes (the
// scaling_* files, stats/time_in_state, stats/total_trans) with EBUSY until
// one of its CPUs comes back.
constexpr bool policy_inactive(const FILE_TEXT& text) { return text.opened && text.readError == EBUSY; }

// Opens, reads up to cap bytes (a read error ends the text where it stands,
// as the end of the file would, and is kept in readError) and closes. Only when the open fails, and not
// with ENOENT, is the path's existence tested, so the common case costs no
// extra system call. The text lives in one static buffer that the next call
// reuses.
FILE_TEXT read_file_text(const PathBuffer& path, std::size_t cap);

// ---- Files read at every snapshot, through descriptors kept open ----------
//
// A file read again at every snapshot (time_in_state, the online files,
// /proc/stat, a section's counters) keeps the descriptor of its first read,
// and the later snapshots read it with one pread at offset 0. A sysfs
// attribute runs its show() afresh for a read from offset 0, and a seq_file
// such as /proc/stat starts its records over, so the text is what a new
// open would read. A fixture tree on tmpfs gives the same as long as its
// files are rewritten in place (the end-to-end runner copies with O_TRUNC).
//
// A descriptor is kept only while the kept ones stay under the open-file
// limit with room to spare; past that, and once an open has met the limit,
// files are read with open, read and close, with no message. A kept file
// whose read fails with anything but EBUSY (ENODEV: a driver reload or a
// removed policy took the attribute away) is opened again by its path at
// that snapshot, so the text and its failures are exactly what open, read
// and close give. EBUSY, an inactive policy's answer, is the text's
// readError as it is for a new descriptor.

// One file's kept descriptor; zero (program start) keeps none.
struct KEPT_FILE {
    std::int32_t fd;
    std::uint32_t generation;  // the descriptor is this file's only while it is close_kept_files' current one
};

// The file that file keeps, read with pread; or, when it keeps none (its
// first read, a descriptor that could not be kept, a file that went away),
// the file at path, which build(path) makes only then, read as
// read_file_text reads it and its descriptor kept when there is room. A
// path that build cannot make reads as absentFile.
bool read_kept_descriptor(KEPT_FILE& file, std::size_t cap, FILE_TEXT& text);
FILE_TEXT read_and_keep(KEPT_FILE& file, const PathBuffer& path, std::size_t cap);
template <typename BUILD>
FILE_TEXT read_kept_file(KEPT_FILE& file, PathBuffer& path, std::size_t cap, BUILD&& build) {
    FILE_TEXT text{};
    if (read_kept_descriptor(file, cap, text)) {
        return text;
    }
    return build(path) ? read_and_keep(file, path, cap) : absentFile;
}

// Closes every kept descriptor; every KEPT_FILE then keeps none. The
// process's exit closes them otherwise.
void close_kept_files();

// Raises the soft open-file limit to the hard one where that is allowed, so
// that a large machine's files can all be kept. Modes whose process runs no
// command call it before their first snapshot; -e does not, so the command
// inherits the caller's limits unchanged.
void raise_open_file_limit();

// Test and benchmark code only: false reads every file with open, read and
// close (the kept ones are closed first); true (the start value) keeps them.
void set_keep_descriptors(bool keep);

// ---- The thermal class (--thermal) ----------------------------------------
//
// /sys/class/thermal holds one symbolic link per thermal zone and cooling
// device ("thermal_zone0 -> ../../devices/virtual/thermal/thermal_zone0"),
// and a zone's cdevK entries are links to the cooling devices it drives
// ("cdev0 -> ../cooling_device3"). None of these links is ever followed by
// the kernel's path walk here: a link's text is read with readlinkat and
// resolved by hand against the folder it stands in, refused when it would
// climb out of /sys, and every folder on the resolved path is opened with
// O_NOFOLLOW from a descriptor of /sys. So a link planted in the tree cannot
// steer a read anywhere outside it.

// A folder under /sys opened by descriptor, with its path for the messages
// and the file observer. fd < 0: not open.
struct SYS_FOLDER {
    int fd;
    PathBuffer path;
};

// One walk over the thermal class: opens /sys (under the root prefix) and
// /sys/class/thermal. open is false when the class folder is not there (a
// kernel without CONFIG_THERMAL); close_thermal_walk closes everything the
// walk opened, whatever it got to.
struct THERMAL_WALK {
    bool open;
    int sysFd;
    SYS_FOLDER classFolder;
    // The last device's parent folder ("devices/virtual/thermal"), kept open
    // because every zone and cooling device of a kernel shares it.
    SYS_FOLDER parent;
    PathBuffer parentRest;  // that folder's path below /sys, "" when none
};
void open_thermal_walk(THERMAL_WALK& walk);
void close_thermal_walk(THERMAL_WALK& walk);

// Calls visit for each name in the folder, "." and ".." left out, in the
// order the file system lists them, with the entry's d_type (DT_LNK,
// DT_DIR, ...; DT_UNKNOWN where the file system does not say). False when the
// listing failed part way; the names visited stay visited. No allocation: a
// fixed buffer of getdents64 records.
using FOLDER_VISIT = void (*)(const char* name, unsigned char type, void* context);
bool list_folder(const SYS_FOLDER& folder, FOLDER_VISIT visit, void* context);

// Resolves a link's text against the folder below /sys that holds it
// (`at`, "class/thermal"), by hand: "." and empty names are passed over,
// ".." takes the last name off, any other name is appended. Refused: an
// absolute text, a ".." above /sys, a result with no name, one that does not
// fit. rest: the path below /sys, without a leading '/'.
bool resolve_below_sys(const char* at, const char* link, PathBuffer& rest);

// Opens the device folder that the class entry `name` stands for (a link
// whose text resolves under /sys, or a plain folder) into device, which the
// caller closes with close_sys_folder. False, with device.fd -1, when the
// entry is missing, its link points out of /sys or at nothing, or a folder on
// the way is a link.
bool open_thermal_device(THERMAL_WALK& walk, const char* name, SYS_FOLDER& device);
// A subfolder (a cooling device's "stats"), not followed when it is a link.
bool open_sys_subfolder(const SYS_FOLDER& folder, const char* name, SYS_FOLDER& sub);
void close_sys_folder(SYS_FOLDER& folder);

// The text of the link `name` in folder, NUL-terminated in out; false when
// it is not a link, cannot be read or does not fit.
bool read_link_text(const SYS_FOLDER& folder, const char* name, char* out, std::size_t capacity);

// The names of a zone's trip point files and binding files, built here as
// every other kernel path is: trip_point_K_temp, _type, _hyst; cdevK and
// cdevK_trip_point. False when the name does not fit.
enum class TRIP_FILE { temp, type, hyst };
enum class THERMAL_ENTRY { zone, coolingDevice };
// A class entry's name: thermal_zoneN, cooling_deviceN.
[[nodiscard]] bool thermal_entry_name(PathBuffer& name, THERMAL_ENTRY kind, int number);
[[nodiscard]] bool trip_file_name(PathBuffer& name, int trip, TRIP_FILE file);
[[nodiscard]] bool cdev_link_name(PathBuffer& name, int index, bool tripPoint);

// read_file_text for a file in an open folder, never following a link in
// its place (O_NOFOLLOW: a link reads as not opened, exists).
FILE_TEXT read_file_text_at(const SYS_FOLDER& folder, const char* name, std::size_t cap);
