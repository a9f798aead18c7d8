// The site of loomtabulator-history: a directory of linked pages, opened in
// headless Chromium with every way to the network shut. Every link opens a
// page of the directory that shows what the link named, no page asks for
// anything outside it, hostile keys and group names stay text and never
// name a file, and the directory is replaced whole or left as it was,
// never over the database or the configuration. The browser parts are
// skipped when Chromium is not installed (scripts/install-deps.sh
// installs it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <unistd.h>

#include "campus.h"
#include "history_query/history_stop.h"
#include "history_tool/site_directory.h"

namespace {

using campustest::Campus;
using campustest::runTool;
using campustest::ToolRun;
using loomtest::readFile;
using loomtest::writeFile;
namespace fs = std::filesystem;

bool haveChromium() { return std::system("command -v chromium >/dev/null 2>&1") == 0; }

// The documents headless Chromium builds from the pages, the network shut:
// one browser per page, all at once.
std::vector<std::string> domsOf(const std::vector<std::string>& pages) {
  loomtest::TempDir dir;
  std::string command;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const std::string n = std::to_string(i);
    command += "timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-quic "
               "--no-first-run --disable-background-networking --disable-component-update "
               "--disable-sync --disable-default-apps --disable-extensions --no-pings "
               "--host-resolver-rules='MAP * ~NOTFOUND' --proxy-server=127.0.0.1:9 "
               "--user-data-dir='" + dir.file("profile" + n) + "' --dump-dom 'file://" +
               pages[i] + "' >'" + dir.file("dom" + n) + "' 2>/dev/null &\n";
  }
  command += "wait\n";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::vector<std::string> doms;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    doms.push_back(readFile(dir.file("dom" + std::to_string(i))));
  }
  return doms;
}

// The names in a directory, sorted.
std::set<std::string> listing(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

const std::regex kPageName(R"((index|host-[1-9][0-9]*|group-[1-9][0-9]*)\.html)");

struct Link {
  std::string file;
  std::string text;  // as the document holds it
};

std::vector<Link> linksOf(const std::string& html) {
  static const std::regex link(R"re(<a href="([^"]*)">([^<]*)</a>)re");
  std::vector<Link> links;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), link);
       it != std::sregex_iterator(); ++it) {
    links.push_back({(*it)[1], (*it)[2]});
  }
  return links;
}

std::string headingOf(const std::string& html) {
  const std::size_t start = html.find("<h1>");
  if (start == std::string::npos) return {};
  return html.substr(start + 4, html.find("</h1>", start) - start - 4);
}

// What no page of a site may hold: a script, a source, a style import, an
// address (but the SVG namespace's name, which is never fetched).
void expectStandsAlone(std::string page, const std::string& name) {
  for (std::size_t at; (at = page.find("http://www.w3.org/2000/svg")) != std::string::npos;) {
    page.erase(at, 26);
  }
  for (const char* outside : {"<script", "src=", "@import", "url(", "<link", "<iframe", "<object",
                              "http:", "https:", "file:", "//"}) {
    EXPECT_EQ(page.find(outside), std::string::npos) << name << ": " << outside;
  }
  for (const Link& l : linksOf(page)) {
    EXPECT_TRUE(std::regex_match(l.file, kPageName)) << name << " links " << l.file;
  }
}

// Every page of `site`: its name, the page as written, and its document in
// Chromium (empty without it).
std::map<std::string, std::pair<std::string, std::string>> pagesOf(const std::string& site) {
  std::vector<std::string> paths;
  for (const std::string& name : listing(site)) paths.push_back(site + "/" + name);
  const std::vector<std::string> doms =
      haveChromium() ? domsOf(paths) : std::vector<std::string>(paths.size());
  std::map<std::string, std::pair<std::string, std::string>> pages;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    pages[fs::path(paths[i]).filename().string()] = {readFile(paths[i]), doms[i]};
  }
  return pages;
}

// One site for every check of its pages: Chromium takes seconds a page.
// Beside the campus's hosts and groups, a host whose stored text is markup
// and a path, a group named with markup and quotes, and one named as a path.
TEST(HistorySite, EveryLinkOpensAPageOfTheDirectoryShowingWhatItNamed) {
  const std::string hostile = "192.168.1.9\"><script>alert(1)</script>/../../x";
  Campus c("office=192.168.1.0/25, lab=192.168.1.64/26, <i>'x\"=192.168.1.128/25, "
           "../../evil=10.0.0.0/8");
  c.write({campustest::dayOf("2024-01-05", {{hostile, "10.9.9.9", "443", 3, 9000}})});
  const std::string site = c.dir.file("site");
  ToolRun r = runTool(c.args({"--site", site}));
  ASSERT_EQ(r.status, 0) << r.err.str();
  // The hosts in byte order of their addresses, the groups in their order
  // and ungrouped last; nothing else, here or beside the directory.
  EXPECT_EQ(listing(site), (std::set<std::string>{"index.html", "host-1.html", "host-2.html",
                                                  "host-3.html", "host-4.html", "group-1.html",
                                                  "group-2.html", "group-3.html", "group-4.html",
                                                  "group-5.html"}));
  EXPECT_EQ(listing(c.dir.path()), (std::set<std::string>{"history.db", "loom.conf", "site"}));
  const auto pages = pagesOf(site);
  std::map<std::string, std::set<std::string>> linkedFrom;  // page -> the pages linking it
  for (const auto& [name, page] : pages) {
    SCOPED_TRACE(name);
    expectStandsAlone(page.first, name);
    for (const Link& l : linksOf(page.first)) {
      ASSERT_TRUE(pages.contains(l.file)) << l.file;
      linkedFrom[l.file].insert(name);
    }
    if (!haveChromium()) continue;
    ASSERT_NE(page.second.find("</html>"), std::string::npos) << "Chromium showed nothing";
    // No element the keys could have made.
    for (const char* element : {"<script", "<i>"}) {
      EXPECT_EQ(page.second.find(element), std::string::npos) << element;
    }
    // The page a link opens names the host or group the link showed.
    for (const Link& l : linksOf(page.second)) {
      const std::string heading = headingOf(pages.at(l.file).second);
      if (l.file == "index.html") {
        EXPECT_EQ(heading, "LOOMtabulator traffic history");
      } else {
        const bool host = l.file.starts_with("host-");
        const std::string text = l.text.starts_with("Group ") ? l.text.substr(6) : l.text;
        EXPECT_EQ(heading, std::string("LOOMtabulator traffic history of ") +
                               (host ? "host " : "group ") + text)
            << l.file;
      }
    }
  }
  // Linked both ways: every page is reached from the period's page and
  // leads back to it; a host's page from its groups' pages and back.
  for (const auto& [name, page] : pages) {
    if (name == "index.html") continue;
    EXPECT_TRUE(linkedFrom[name].contains("index.html")) << name;
    EXPECT_TRUE(linkedFrom["index.html"].contains(name)) << name;
  }
  EXPECT_TRUE(linkedFrom["host-3.html"].contains("group-1.html"));  // 192.168.1.70 in office
  EXPECT_TRUE(linkedFrom["host-3.html"].contains("group-2.html"));  // and in lab
  EXPECT_TRUE(linkedFrom["group-1.html"].contains("host-3.html"));
  EXPECT_TRUE(linkedFrom["group-2.html"].contains("host-3.html"));
  // 192.168.1.10 is a local host of the address tables; 10.1.1.1 is none.
  const std::string& index = pages.at("index.html").first;
  EXPECT_NE(index.find("<a href=\"host-1.html\">192.168.1.10</a>"), std::string::npos);
  EXPECT_EQ(index.find(">10.1.1.1</a>"), std::string::npos);
  EXPECT_NE(pages.at("host-1.html").first.find("id=\"partners\""), std::string::npos);
  EXPECT_NE(pages.at("group-1.html").first.find("id=\"hosts\""), std::string::npos);
  // The hostile texts as text, in the period's page and their own.
  const std::string markup = "&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;/../../x";
  EXPECT_NE(index.find(markup), std::string::npos);
  EXPECT_NE(pages.at("host-4.html").first.find("of host 192.168.1.9" + markup + "</h1>"),
            std::string::npos);
  EXPECT_NE(pages.at("group-3.html").first.find("of group &lt;i&gt;&#39;x&quot;</h1>"),
            std::string::npos);
  EXPECT_NE(pages.at("group-4.html").first.find("of group ../../evil</h1>"), std::string::npos);
}

TEST(HistorySite, ReplacesTheOldDirectoryWholeOrLeavesItAsItWas) {
  Campus c;
  const std::string site = c.dir.file("site");
  fs::create_directories(site + "/old");
  writeFile(site + "/old.html", "old page");
  writeFile(site + "/old/inner.html", "old inner page");
  ::chmod(site.c_str(), 0750);
  ToolRun r = runTool(c.args({"--site", site}));
  ASSERT_EQ(r.status, 0) << r.err.str();
  EXPECT_FALSE(listing(site).contains("old.html"));
  EXPECT_TRUE(listing(site).contains("index.html"));
  EXPECT_EQ(fs::status(site).permissions(), fs::perms(0750));
  EXPECT_EQ(listing(c.dir.path()), (std::set<std::string>{"history.db", "loom.conf", "site"}));

  // A page that cannot be written after others were: the old site stays,
  // page for page, and nothing is left beside it.
  const std::set<std::string> before = listing(site);
  const std::string index = readFile(site + "/index.html");
  const std::vector<loom::SiteFile> files{
      {"index.html", "new"}, {"host-1.html", "new"}, {"no/such.html", "new"}};
  std::size_t written = 0;
  try {
    loom::writeSiteDirectory(site, files, {}, [&](std::size_t) { ++written; });
    ADD_FAILURE() << "no failure";
  } catch (const loom::HistoryStop& stop) {
    EXPECT_EQ(stop.message, "Error: cannot write the site " + site +
                                ": no/such.html: No such file or directory\n");
    EXPECT_EQ(stop.status, ENOENT);
  }
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(listing(site), before);
  EXPECT_EQ(readFile(site + "/index.html"), index);
  EXPECT_EQ(listing(c.dir.path()), (std::set<std::string>{"history.db", "loom.conf", "site"}));

  // A new site where there was none.
  EXPECT_EQ(runTool(c.args({"--site", c.dir.file("fresh/")})).status, 0);
  EXPECT_TRUE(listing(c.dir.file("fresh")).contains("index.html"));
}

// The site never holds or replaces an input: not the database file nor the
// configuration file, by whatever name or link, and no file or link
// is taken for its directory.
TEST(HistorySite, RefusedOverTheDatabaseOrTheConfiguration) {
  Campus c;
  loomtest::TempDir other;
  fs::copy_file(c.db, other.file("history.db"));
  fs::create_symlink(c.db, other.file("db-link"));
  fs::create_symlink(c.dir.path(), other.file("dir-link"));
  writeFile(other.file("page.txt"), "a file");
  fs::create_directories(other.file("site/old"));
  fs::create_hard_link(c.db, other.file("site/old/copy.db"));
  struct Case {
    std::vector<std::string> args;
    std::string message;
    int status;
  };
  const std::string holds = "Error: the site directory " + c.dir.path() + " holds the ";
  const Case cases[] = {
      {{"-c", c.config, "--site", c.dir.path()},
       holds + "history database " + c.db + ", which is never written over or removed.\n",
       loom::kHistoryFailure},
      {{"-c", c.config, "--database", other.file("history.db"), "--site", c.dir.path()},
       holds + "configuration file " + c.config + ", which is never written over or removed.\n",
       loom::kHistoryFailure},
      {{"--database", other.file("db-link"), "--site", c.dir.path()},
       holds + "history database " + other.file("db-link") +
           ", which is never written over or removed.\n",
       loom::kHistoryFailure},
      {{"--database", c.db, "--dashboard", c.dir.file("page.html"), "--site", c.dir.path()},
       holds + "history database " + c.db + ", which is never written over or removed.\n",
       loom::kHistoryFailure},
      {{"--database", c.db, "--site", other.file("site")},
       "Error: the site directory " + other.file("site") + " holds the history database " + c.db +
           ", which is never written over or removed.\n",
       loom::kHistoryFailure},
      {{"--database", c.db, "--site", c.db},
       "Error: cannot write the site " + c.db + ": it is not a directory: Not a directory\n",
       ENOTDIR},
      {{"--database", c.db, "--site", other.file("dir-link")},
       "Error: cannot write the site " + other.file("dir-link") +
           ": it is a symbolic link: Not a directory\n",
       ENOTDIR},
      {{"--database", c.db, "--site", other.file("page.txt")},
       "Error: cannot write the site " + other.file("page.txt") +
           ": it is not a directory: Not a directory\n",
       ENOTDIR},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    ToolRun r = runTool(k.args);
    EXPECT_EQ(r.status, k.status);
    EXPECT_EQ(r.err.str(), k.message);
    EXPECT_EQ(r.out.str(), "");
  }
  // Everything as it was, and the database still reads.
  EXPECT_EQ(listing(c.dir.path()), (std::set<std::string>{"history.db", "loom.conf"}));
  EXPECT_EQ(readFile(other.file("page.txt")), "a file");
  EXPECT_TRUE(loomtest::fileExists(other.file("site/old/copy.db")));
  EXPECT_EQ(runTool({"-c", c.config}).status, 0);
}

}  // namespace
