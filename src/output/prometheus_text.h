#pragma once
// Figures in the text format that metric collectors scrape: per metric
// family a HELP and a TYPE line, then one line per series,
//   name{label="value",...} number
// Label values are log bytes taken to UTF-8 by the one mapping of
// utf8_text.h, with backslash, double quote and line feed escaped; numbers
// in the shortest form that reads back to the same double, NaN and +Inf or
// -Inf as the format spells them. A series whose labels come out the same
// as an earlier one's in its family is left out, so a file never holds the
// same series twice, which a collector would refuse whole.

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace loom {

using MetricLabel = std::pair<std::string_view, std::string_view>;  // name, value as bytes

class PrometheusText {
 public:
  // Starts a family; `type` is "gauge" or "counter".
  void family(std::string_view name, std::string_view type, std::string_view help);
  // One series of the family begun last.
  void sample(const std::vector<MetricLabel>& labels, double value);
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::string name_;
  std::set<std::string> seen_;  // the label sets of the family begun last
};

// `bytes` as a label value between the quotes.
void appendPrometheusLabelValue(std::string& out, std::string_view bytes);
void appendPrometheusNumber(std::string& out, double value);

}  // namespace loom
