/*
 * Builds the metrics text of one run, one family after another, each family announced before its
 * samples. The router and period labels are made once and start the labels of every series. How
 * much is written depends on how far the run got: success and end time come first, record counts
 * follow only when outcome.records is set, and traffic only when figures is given. The traffic
 * part takes the total and the services from figures->run and the ranks from each table's
 * topTen().
 */
#include "export/run_metrics.h"

#include <algorithm>
#include <vector>

#include "figures/format.h"
#include "output/prometheus_text.h"

namespace loom {

namespace {

// The services the breakdown lists, the busiest kMostServiceSeries of them
// by name; every other service in "MISC".
void serviceSeries(PrometheusText& out, const std::vector<MetricLabel>& base,
                   const RunFigures& run) {
  std::vector<LabelledValue> listed;
  double misc = 0;
  for (const ServiceFigure& s : run.services) {
    // The share is in percent, and one equal to the watermark is listed: 5 of 200 bytes is 2.5,
    // listed at a watermark of 2.5. With a total of 0 percentOfTotal gives 0, so a watermark above
    // 0 sends every service to misc.
    if (listedService(percentOfTotal(s.bytes, run.totalBytes), run.servicesWatermark)) {
      listed.push_back({s.key, s.bytes});
    } else {
      misc += s.bytes;
    }
  }
  out.family("loomtabulator_service_traffic_bytes", "gauge",
             "Bytes of each service the breakdown lists; the others as service MISC.");
  boundedSeries(out, base, "service", std::move(listed), kMostServiceSeries, "MISC", misc);
}

void topSeries(PrometheusText& out, const std::vector<MetricLabel>& base,
               const std::vector<TableFigures>& tables) {
  out.family("loomtabulator_top_traffic_bytes", "gauge",
             "Bytes of the top ten entries of each table, by rank (entries of equal bytes "
             "share a rank).");
  for (const TableFigures& table : tables) {
    std::size_t series = 0;
    std::size_t rank = 0;
    for (const TopPlace& place : table.topTen()) {
      ++rank;
      const std::string rankText = std::to_string(rank);
      for (const std::string_view key : place.keys) {
        // A place can hold many entries of equal bytes, so entries are counted apart from ranks.
        // With 8 keys at rank 1 and 5 at rank 2, only the first 2 of rank 2 are written. The break
        // leaves just this place; later places then stop at their first key.
        if (series == 10) break;
        ++series;
        std::vector<MetricLabel> labels = base;
        labels.emplace_back("table", tableName(table.kind()));
        labels.emplace_back("rank", rankText);
        labels.emplace_back("key", key);
        out.sample(labels, place.bytes);
      }
    }
  }
}

}  // namespace

std::string runMetricsText(const RunOutcome& outcome, const Figures* figures) {
  PrometheusText out;
  const std::vector<MetricLabel> base = {{"router", outcome.router}, {"period", outcome.period}};
  out.family("loomtabulator_run_success", "gauge",
             "1 when the last run ended with its documents written, else 0.");
  out.sample(base, outcome.succeeded ? 1 : 0);
  out.family("loomtabulator_run_end_timestamp_seconds", "gauge",
             "When the last run ended, in seconds since the epoch.");
  out.sample(base, outcome.endTime);
  if (outcome.records) {
    out.family("loomtabulator_records", "gauge",
               "Accounting records of the last run: analyzed (of the router), matched (the "
               "date and the filters), dropped (by NETS_TO_DROP).");
    const struct {
      const char* state;
      std::uint64_t count;
    } counts[] = {{"analyzed", outcome.records->analyzed},
                  {"matched", outcome.records->matched},
                  {"dropped", outcome.records->dropped}};
    for (const auto& c : counts) {
      std::vector<MetricLabel> labels = base;
      labels.emplace_back("state", c.state);
      out.sample(labels, static_cast<double>(c.count));
    }
  }
  if (figures != nullptr) {
    out.family("loomtabulator_traffic_bytes", "gauge",
               "Bytes of every accounted connection of the period.");
    out.sample(base, figures->run.totalBytes);
    serviceSeries(out, base, figures->run);
    topSeries(out, base, figures->tables);
  }
  return out.text();
}

}  // namespace loom
