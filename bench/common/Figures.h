#pragma once

// The figures both benchmarks print: the Linux one and the Windows one,
// which is cross-built as a project of its own (bench/windows).

#include <string>
#include <vector>

namespace bench {

// The value below which `fraction` of the values lie, interpolated
// between neighbours: 0.5 is the median. 0 for no values.
double quantile(std::vector<double> values, double fraction);
double median(const std::vector<double>& values);

std::string fixed(double value, int decimals);
// "1.04×"; "-" when the base is zero.
std::string ratio(double value, double base);

} // namespace bench
