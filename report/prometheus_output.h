// The report as metrics in the text exposition format that the Prometheus node
// exporter's textfile collector reads: each family's HELP and TYPE lines, then one sample
// per card, the card's identity as the labels of memvista_card_info.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/reported_card.h"

namespace report {

// A label value with the format's escapes: backslash, double quote and line feed; any
// byte that is not valid UTF-8 becomes U+FFFD.
std::string PrometheusLabelValue(std::string_view bytes);

// Every family, even with no card (its HELP and TYPE lines alone).
std::string FormatPrometheus(const std::vector<ReportedCard> &cards);

}  // namespace report
