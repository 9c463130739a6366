#include "Report.h"

#include "Text.h"
#include "common/Figures.h"
#include "common/Table.h"

#include <windows.h>

#include <stdexcept>

namespace winbench {

using bench::fixed;
using bench::median;
using bench::quantile;
using bench::Table;

namespace {

double fileKiB(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        throw std::runtime_error("cannot read the size of " + utf8(path));
    const auto bytes = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return static_cast<double>(bytes) / 1024.0;
}

template <typename Field> std::vector<double> column(const Timed& timed, Field field) {
    std::vector<double> values;
    for (const auto& sample : timed.samples)
        values.push_back(sample.*field);
    return values;
}

// Each round's figure over the base's in the same round: the rounds share
// whatever load the machine had at the time, so the ratios of a round
// move less than the figures do.
template <typename Field> double roundRatio(const Timed& timed, const Timed& base, Field field) {
    std::vector<double> ratios;
    for (std::size_t round = 0; round < timed.samples.size(); ++round) {
        const double under = base.samples[round].*field;
        if (under > 0)
            ratios.push_back(timed.samples[round].*field / under);
    }
    return median(ratios);
}

std::string times(double value) {
    return fixed(value, 2) + "×";
}

} // namespace

std::string report(const Options& options, const std::vector<Timed>& programs) {
    const Timed& base = programs.back();
    Table table(
        {"window", "mapped ms", "p25–p75 ms", "mapped ×", "peak memory MiB", "memory ×", "exe KiB"},
        1);
    std::string created = "CreateProcessW itself returned after (medians):";
    std::string unclean;
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const Timed& timed = programs[i];
        const auto mapped = column(timed, &Sample::mappedMs);
        table.addRow({utf8(timed.target.name), fixed(median(mapped), 1),
                      fixed(quantile(mapped, 0.25), 0) + "–" + fixed(quantile(mapped, 0.75), 0),
                      times(roundRatio(timed, base, &Sample::mappedMs)),
                      fixed(median(column(timed, &Sample::peakMiB)), 1),
                      times(roundRatio(timed, base, &Sample::peakMiB)),
                      fixed(fileKiB(timed.target.path), 1)});
        created += (i ? ", " : " ") + utf8(timed.target.name) + " " +
                   fixed(median(column(timed, &Sample::createdMs)), 1) + " ms";
        if (timed.uncleanCloses)
            unclean += utf8(timed.target.name) + ": " + std::to_string(timed.uncleanCloses) +
                       " runs did not end on WM_CLOSE and were terminated\n";
    }
    return "\nStart-up under Wine, from CreateProcessW to the first visible top-level window; " +
           std::to_string(options.rounds) + " interleaved rounds after " +
           std::to_string(options.warmup) +
           " warm-up runs each; medians; × is the median of each round's ratio to the last "
           "row's\n\n" +
           table.text() + "\n" + created + "\n" + unclean;
}

} // namespace winbench
