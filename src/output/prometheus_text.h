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

#include <cstddef>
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

// One series of a list that the data makes as long as it likes (the
// services), by the value of the label that tells them apart.
struct LabelledValue {
  std::string_view label;
  double value = 0;
};

// A bounded number of series for such a list: the `most` largest of
// `entries` (equal ones in their given order), each with `base` and
// (`label`, its text), and the others summed with `rest` into one series
// labelled `restText`, written when that sum is above 0. So a collector
// sees at most most + 1 series, however many entries the data holds.
void boundedSeries(PrometheusText& out, const std::vector<MetricLabel>& base,
                   std::string_view label, std::vector<LabelledValue> entries, std::size_t most,
                   std::string_view restText, double rest = 0);

// `bytes` as a label value between the quotes.
void appendPrometheusLabelValue(std::string& out, std::string_view bytes);
void appendPrometheusNumber(std::string& out, double value);

}  // namespace loom
