#pragma once

#include <string>
#include <vector>

namespace winbench {

// The value below which `fraction` of the values lie, interpolated
// between neighbours: 0.5 is the median.
double quantile(std::vector<double> values, double fraction);
double median(const std::vector<double>& values);

std::string fixed(double value, int decimals);
// "1.04×"; "-" when the base is zero.
std::string ratio(double value, double base);

} // namespace winbench
