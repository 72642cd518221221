#include "report/report.h"

#include "platform/power_tables.h"

void result_printf(const CPU_INFO* cpuInfoResult, const RESULT_PRINTF* cpuPrint) {
    result_fprintf(stdout, cpuInfoResult, cpuPrint);
}

void result_fprintf(std::FILE* out, const CPU_INFO* cpuInfoResult, const RESULT_PRINTF* cpuPrint) {
    double sumTotal = 0;
    double powerTotal = 0;
    for (int c = 0; c < CPU_CLASS_NUM; ++c) {
        const int first = cpuClass[c];
        const int next = cpuClass[c + 1];
        const CPU_INFO& head = cpuInfoResult[first];
        const int steps = head.freqNum;

        std::fprintf(out, "\ncpuN    ");
        for (int m = 0; m < steps; ++m) {
            std::fprintf(out, "%d\t", head.freq[m]);
        }
        std::fprintf(out, "online\tidle\n");

        double sum = 0;
        double power = 0;
        for (int k = first; k < next; ++k) {
            const RESULT_PRINTF& print = cpuPrint[k];
            if (print.ifOnline == 0) {
                std::fprintf(out, "cpu%d   unplugged\n", k);
                continue;
            }
            std::fprintf(out, "cpu%d", k);
            for (int m = 0; m < steps; ++m) {
                // Busy share at this step: residency share times busy share.
                std::fprintf(out, "\t%0.2f%%", print.freqPercent[m] * print.onlinePercent / 100);
                // Both percentages carry a factor 100, hence the 10000.
                const double weight = print.onlinePercent * print.freqPercent[m];
                sum += (static_cast<double>(cpuInfoResult[k].freq[m]) * weight) / 10000;
                power += (weight * power_coefficient(*powerRatio, c, m)) / 10000;
            }
            std::fprintf(out, "\t%0.2f%%\t%0.2f%%\n", print.onlinePercent, print.idlePercent);
        }

        // The cluster's plain residency, as seen by its first CPU.
        std::fprintf(out, "Freq");
        for (int m = 0; m < steps; ++m) {
            std::fprintf(out, "\t%0.2f%%", cpuPrint[first].freqPercent[m]);
        }
        std::fprintf(out, "\n");
        std::fprintf(out, "sum:\t%0.2fkHZ\n", sum);
        std::fprintf(out, "power:\t%0.2f\n\n", power);
        sumTotal += sum;
        powerTotal += power;
    }
    std::fprintf(out, "\nsum_total:\t%0.2fKHZ\n", sumTotal);
    std::fprintf(out, "power_total:\t%0.2f\n\n", powerTotal);
}
