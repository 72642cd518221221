// SPDX-License-Identifier: GPL-2.0
/*
 * stepfreq: a cpufreq driver with fixed frequency tables, for tolvarin's
 * kernel tests. It drives no hardware: target_index only records the index,
 * and get() reports the frequency of the recorded index. Everything a test
 * reads (stats/time_in_state, total_trans, trans_table, scaling_* limits,
 * the governors, the policy's life across CPU hotplug) is the cpufreq
 * core's own accounting.
 *
 * first_cpus lists the first CPU of each policy; a policy spans up to the
 * next one's first CPU (the last up to the last possible CPU). Policy i
 * takes table i % 2 of the set that `tables` chooses, so reloading the
 * module with the other set gives every policy a new frequency list.
 */
#include <linux/cpu.h>
#include <linux/cpufreq.h>
#include <linux/cpumask.h>
#include <linux/module.h>

#define STEPFREQ_MAX_POLICIES 8

static unsigned int first_cpus[STEPFREQ_MAX_POLICIES] = { 0 };
static int nr_first_cpus = 1;
module_param_array(first_cpus, uint, &nr_first_cpus, 0444);
MODULE_PARM_DESC(first_cpus, "first CPU of each policy, ascending");

static unsigned int tables;
module_param(tables, uint, 0444);
MODULE_PARM_DESC(tables, "table set: 0 or 1");

static struct cpufreq_frequency_table set0_a[] = {
	{ .driver_data = 0, .frequency = 400000 },
	{ .driver_data = 1, .frequency = 800000 },
	{ .driver_data = 2, .frequency = 1200000 },
	{ .driver_data = 3, .frequency = 1600000 },
	{ .frequency = CPUFREQ_TABLE_END },
};

static struct cpufreq_frequency_table set0_b[] = {
	{ .driver_data = 0, .frequency = 600000 },
	{ .driver_data = 1, .frequency = 1000000 },
	{ .driver_data = 2, .frequency = 1400000 },
	{ .driver_data = 3, .frequency = 1800000 },
	{ .driver_data = 4, .frequency = 2200000 },
	{ .frequency = CPUFREQ_TABLE_END },
};

static struct cpufreq_frequency_table set1_a[] = {
	{ .driver_data = 0, .frequency = 500000 },
	{ .driver_data = 1, .frequency = 900000 },
	{ .driver_data = 2, .frequency = 1300000 },
	{ .frequency = CPUFREQ_TABLE_END },
};

static struct cpufreq_frequency_table set1_b[] = {
	{ .driver_data = 0, .frequency = 700000 },
	{ .driver_data = 1, .frequency = 1500000 },
	{ .driver_data = 2, .frequency = 2300000 },
	{ .frequency = CPUFREQ_TABLE_END },
};

static struct cpufreq_frequency_table *table_of(int policy_number)
{
	if (tables == 1)
		return policy_number % 2 ? set1_b : set1_a;
	return policy_number % 2 ? set0_b : set0_a;
}

/* The index each policy was last set to, by the policy's number. */
static unsigned int current_index[STEPFREQ_MAX_POLICIES];

static int policy_number_of(unsigned int cpu)
{
	int i, found = 0;

	for (i = 0; i < nr_first_cpus; i++)
		if (first_cpus[i] <= cpu)
			found = i;
	return found;
}

static unsigned int last_cpu_of(int number)
{
	return number + 1 < nr_first_cpus ? first_cpus[number + 1] - 1 : nr_cpu_ids - 1;
}

static int stepfreq_init(struct cpufreq_policy *policy)
{
	int number = policy_number_of(policy->cpu);
	unsigned int cpu;

	/*
	 * All CPUs of the cluster, online or not: the core keeps them as the
	 * policy's related CPUs and narrows policy->cpus to the online ones.
	 */
	for (cpu = first_cpus[number]; cpu <= last_cpu_of(number); cpu++)
		if (cpu_possible(cpu))
			cpumask_set_cpu(cpu, policy->cpus);
	policy->freq_table = table_of(number);
	policy->cpuinfo.transition_latency = 100 * NSEC_PER_USEC;
	policy->driver_data = (void *)(long)number;
	return 0;
}

static int stepfreq_target_index(struct cpufreq_policy *policy, unsigned int index)
{
	current_index[(long)policy->driver_data] = index;
	return 0;
}

static unsigned int stepfreq_get(unsigned int cpu)
{
	int number = policy_number_of(cpu);

	return table_of(number)[current_index[number]].frequency;
}

static struct cpufreq_driver stepfreq_driver = {
	.name = "stepfreq",
	.flags = CPUFREQ_NEED_INITIAL_FREQ_CHECK,
	.init = stepfreq_init,
	.verify = cpufreq_generic_frequency_table_verify,
	.target_index = stepfreq_target_index,
	.get = stepfreq_get,
	.attr = cpufreq_generic_attr,
};

static int __init stepfreq_module_init(void)
{
	int i;

	if (tables > 1 || nr_first_cpus < 1 || nr_first_cpus > STEPFREQ_MAX_POLICIES || first_cpus[0] != 0)
		return -EINVAL;
	for (i = 1; i < nr_first_cpus; i++)
		if (first_cpus[i] <= first_cpus[i - 1] || first_cpus[i] >= nr_cpu_ids)
			return -EINVAL;
	for (i = 0; i < STEPFREQ_MAX_POLICIES; i++)
		current_index[i] = 0;
	return cpufreq_register_driver(&stepfreq_driver);
}

static void __exit stepfreq_module_exit(void)
{
	cpufreq_unregister_driver(&stepfreq_driver);
}

module_init(stepfreq_module_init);
module_exit(stepfreq_module_exit);
MODULE_DESCRIPTION("cpufreq driver with fixed tables for tolvarin's kernel tests");
MODULE_LICENSE("GPL");
