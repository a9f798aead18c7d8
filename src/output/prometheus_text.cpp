/*
 * Builds the metric text in one growing string: beginning a family writes its header lines, and
 * the samples after it go out under that family's name, so a family has to be begun before its
 * first sample. Label values are mapped to UTF-8 and then escaped, and the finished label set
 * decides whether a sample is a repeat. The bounded list goes through the same sample path.
 */
#include "output/prometheus_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "output/utf8_text.h"

namespace loom {

void appendPrometheusLabelValue(std::string& out, std::string_view bytes) {
  std::string text;
  appendAsUtf8(text, bytes);
  // Working byte by byte cannot split a character: every byte of a multi-byte UTF-8 sequence is
  // 0x80 or above, so none equals an escaped one.
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      default: out.push_back(c);
    }
  }
}

void appendPrometheusNumber(std::string& out, double value) {
  // NaN and the infinities come first because to_chars would spell them "nan" and "inf".
  if (std::isnan(value)) {
    out += "NaN";
  } else if (std::isinf(value)) {
    out += value > 0 ? "+Inf" : "-Inf";
  } else if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
    // Whole numbers as such, not "1.5e+09".
    out += std::to_string(static_cast<long long>(value));
  } else {
    // The shortest form of any double fits well within 64 characters, so the result's error code
    // is not looked at.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
  }
}

void PrometheusText::family(std::string_view name, std::string_view type,
                            std::string_view help) {
  name_ = std::string(name);
  // Repeats count only within one family; the next may use the same labels.
  seen_.clear();
  text_ += "# HELP ";
  text_ += name;
  text_.push_back(' ');
  // Help texts are the program's own: plain ASCII without line breaks.
  text_ += help;
  text_ += "\n# TYPE ";
  text_ += name;
  text_.push_back(' ');
  text_ += type;
  text_.push_back('\n');
}

void PrometheusText::sample(const std::vector<MetricLabel>& labels, double value) {
  std::string series;
  if (!labels.empty()) {
    series.push_back('{');
    for (std::size_t i = 0; i < labels.size(); ++i) {
      if (i > 0) series.push_back(',');
      series += labels[i].first;
      series += "=\"";
      appendPrometheusLabelValue(series, labels[i].second);
      series.push_back('"');
    }
    series.push_back('}');
  }
  // Compared after mapping, so a lone byte E9 and the pair C3 A9 are the same label value; the
  // first sample's number stays.
  if (!seen_.insert(series).second) return;
  text_ += name_;
  text_ += series;
  text_.push_back(' ');
  appendPrometheusNumber(text_, value);
  text_.push_back('\n');
}

void boundedSeries(PrometheusText& out, const std::vector<MetricLabel>& base,
                   std::string_view label, std::vector<LabelledValue> entries, std::size_t most,
                   std::string_view restText, double rest) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const LabelledValue& a, const LabelledValue& b) { return a.value > b.value; });
  // Summed before the resize drops them: with most = 2, values 5, 9, 1, 3 and rest 0 give series
  // of 9 and 5 and a rest of 4.
  for (std::size_t i = most; i < entries.size(); ++i) rest += entries[i].value;
  if (entries.size() > most) entries.resize(most);
  std::vector<MetricLabel> labels = base;
  labels.emplace_back(label, std::string_view());
  for (const LabelledValue& e : entries) {
    labels.back().second = e.label;
    out.sample(labels, e.value);
  }
  if (rest > 0) {
    labels.back().second = restText;
    out.sample(labels, rest);
  }
}

}  // namespace loom
