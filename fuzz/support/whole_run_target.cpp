// A whole run, LONG and BOTH: the input is the configuration, the router
// log and the names the resolver hands out, separated by lines "%%".
#include <unistd.h>

#include "export_runs.h"
#include "fuzz_runs.h"
#include "fuzz_targets.h"
#include "support/messages.h"

namespace loomfuzz {

int wholeRun(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxRunInput) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string_view parts[3];
  for (int i = 0; i < 3; ++i) {
    std::size_t cut = i < 2 ? rest.find("\n%%\n") : std::string_view::npos;
    parts[i] = rest.substr(0, cut);
    if (cut == std::string_view::npos) {
      rest = {};
      break;
    }
    rest.remove_prefix(cut + 4);
  }
  std::vector<std::string> names;
  if (!parts[2].empty()) {
    std::string_view n = parts[2];
    for (;;) {
      std::size_t nl = n.find('\n');
      names.emplace_back(n.substr(0, nl));
      if (nl == std::string_view::npos) break;
      n.remove_prefix(nl + 1);
    }
  }

  // The reports go into the scratch directory whatever the input says: the
  // last line of a key wins. No history: a fuzzed database name could be a
  // file anywhere or a server on another machine (the log target checks the
  // history in its scratch directory).
  const std::string text = scratch().file("report.txt");
  const std::string html = scratch().file("report.html");
  ::unlink(text.c_str());
  ::unlink(html.c_str());
  std::string config(parts[0]);
  config += "\nOUTPUT_TEXT_FILENAME = " + text + "\nOUTPUT_HTML_FILENAME = " + html +
            "\nRESOLVE_SRC_IP = YES\nRESOLVE_DEST_IP = YES\nHISTORY_DATABASE = 0\n" + exportLines();

  ListedNames resolver(std::move(names));
  RunResult r = runWhole(config, parts[1], {"-l", "LONG", "-f", "BOTH"}, resolver);
  checkRunShape(r);
  if (r.status == 0) {
    const std::string textReport = loomtest::readFile(text);
    const std::string htmlReport = loomtest::readFile(html);
    LOOMFUZZ_CHECK(endsWith(textReport, loomtest::kTextTrailer));
    LOOMFUZZ_CHECK(endsWith(htmlReport, loomtest::kHtmlTrailer));
    LOOMFUZZ_CHECK(htmlReport.rfind("<HTML>\n", 0) == 0);
    // Host names of any bytes from the resolver end up in the exports too.
    checkExports(readExports(), true);
  }
  return 0;
}

}  // namespace loomfuzz
