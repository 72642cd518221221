#pragma once

// Sets cpuNum to the number of configured processors, offline ones included
// (the kernel's "possible" mask), through set_cpu_count.
void get_cpu_num();

// Takes a configured-CPU count into cpuNum. Above cpuCapacity it warns once
// and measures the first cpuCapacity CPUs; a count below 1 is taken as 0.
void set_cpu_count(int configured);

// Builds the cluster table from cpuNum: every cpufreq policy directory
// policyN with N below cpuNum starts a cluster at CPU N. When there is none
// it prints "Warning: no cpufreq policy found" and sets countersWarned.
void get_cpu_class();

// The two warnings of discovery, each on its line; runHead.cpusCapped and
// runHead.noPolicy tell which were printed.
void print_cpus_capped();
void print_no_policy();
