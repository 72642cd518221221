// Parsers for the texts of the thermal class: file contents and the names
// and link texts a listing gives. Plain strings in, no I/O, so tests and
// fuzzers drive them directly.
#pragma once

#include <cstddef>
#include <cstdint>

// stats/time_in_state_ms as the kernel's time_in_state_ms_show writes it:
// one line per state, "state%u\t%llu\n" with the state's number counting up
// from 0 and the milliseconds spent in it. Reads the lines in order into
// timeMs (at most capacity) and returns how many were read: the list ends at
// the end of the text, at a line that is not "state<K>" for the next K
// followed by white space and a number, or at capacity.
int parse_cooling_time_in_state(const char* text, std::size_t size, std::int64_t* timeMs, int capacity);

// A decimal number of a kernel-made name: digits only, no sign, no leading
// zero (but "0" itself), fitting an int32. False otherwise.
bool parse_name_number(const char* digits, std::size_t length, std::int32_t& value);

// name is prefix followed by a number as parse_name_number reads it
// ("thermal_zone12", "cooling_device3", "cdev0").
bool parse_numbered(const char* name, const char* prefix, std::int32_t& value);

// A zone's trip point file name: "trip_point_<K>_temp", "_type" or "_hyst".
enum class TRIP_NAME { temp, type, hyst };
bool parse_trip_file(const char* name, std::int32_t& trip, TRIP_NAME& file);

// A zone's binding entry: "cdev<K>" (the link) or "cdev<K>_trip_point";
// tripPoint tells which. "cdev<K>_weight" and anything else: false.
bool parse_binding_entry(const char* name, std::int32_t& index, bool& tripPoint);

// The text of a cdevK link: the kernel links a zone to a cooling device in
// the same class folder, "../cooling_deviceN" (a trailing '/' allowed).
// False for any other text, which names nothing the section reads.
bool parse_cooling_link(const char* link, std::int32_t& device);

// What a cpufreq cooling device's type says of the policy it acts on:
// "cpufreq-cpuN" (kernels since 5.9 name it after the policy's first online
// CPU when it registered) gives cpu N; the older "thermal-cpufreq-K" gives
// only K, the order in which the cpufreq drivers registered it (that is,
// the K-th policy). False: not a cpufreq cooling device.
enum class CPUFREQ_COOLING { cpu, order };
bool parse_cpufreq_cooling(const char* type, std::int32_t& number, CPUFREQ_COOLING& kind);
