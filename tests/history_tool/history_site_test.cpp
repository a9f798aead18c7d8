// The site of loomtabulator-history: a directory of linked pages, opened in
// headless Chromium with every way to the network shut. Every link opens a
// page of the directory that shows what the link named, no page asks for
// anything outside it, hostile keys and group names stay text and never
// name a file, and the directory is replaced whole or left as it was,
// never over the database or the configuration. The browser parts are
// skipped when Chromium is not installed (scripts/install-deps.sh
// installs it).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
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
  for (const std::string& name : listing(site)) {
    if (std::regex_match(name, kPageName)) paths.push_back(site + "/" + name);
  }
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
  EXPECT_EQ(listing(site), (std::set<std::string>{".loomtabulator-site", "index.html",
                                                  "host-1.html", "host-2.html", "host-3.html",
                                                  "host-4.html", "group-1.html", "group-2.html",
                                                  "group-3.html", "group-4.html", "group-5.html"}));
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
  // An earlier site, its mode changed since.
  ASSERT_EQ(runTool(c.args({"--site", site, "--top", "1"})).status, 0);
  const std::string earlier = readFile(site + "/index.html");
  ::chmod(site.c_str(), 0750);
  ToolRun r = runTool(c.args({"--site", site}));
  ASSERT_EQ(r.status, 0) << r.err.str();
  EXPECT_TRUE(listing(site).contains("index.html"));
  EXPECT_TRUE(listing(site).contains(".loomtabulator-site"));
  EXPECT_NE(readFile(site + "/index.html"), earlier);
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

// --site replaces only what it wrote: an empty directory, its own earlier
// site, or a site of the release before the marker; anything else is
// refused with what it holds, and nothing is written or removed.
TEST(HistorySite, ReplacesOnlyItsOwnSiteOrAnEmptyDirectory) {
  Campus c;
  loomtest::TempDir root;
  const std::string sites = root.file("sites");  // a site of this program, made once
  ASSERT_EQ(runTool(c.args({"--site", sites})).status, 0);
  const std::string index = readFile(sites + "/index.html");
  struct Case {
    std::string name;
    std::function<void(const std::string&)> make;  // the directory before the run
    std::string holds;                             // what the refusal names; empty: replaced
  };
  const auto copySite = [&](const std::string& dir) {
    fs::copy(sites, dir, fs::copy_options::recursive);
  };
  const Case cases[] = {
      {"web-root",
       [](const std::string& dir) {
         fs::create_directories(dir + "/uploads");
         writeFile(dir + "/index.php", "<?php phpinfo();");
         writeFile(dir + "/uploads/photo.jpg", "a photo");
       },
       "index.php and uploads/"},
      {"parent-of-a-site",
       [&](const std::string& dir) {
         fs::create_directories(dir);
         copySite(dir + "/traffic");
       },
       "traffic/"},
      {"empty", [](const std::string& dir) { fs::create_directories(dir); }, ""},
      {"earlier-site", copySite, ""},
      {"site-before-the-marker",
       [&](const std::string& dir) {
         copySite(dir);
         fs::remove(dir + "/.loomtabulator-site");
       },
       ""},
      {"site-and-a-file",
       [&](const std::string& dir) {
         copySite(dir);
         writeFile(dir + "/notes.txt", "my notes");
       },
       "notes.txt"},
      {"own-index-page",
       [](const std::string& dir) {
         fs::create_directories(dir);
         writeFile(dir + "/index.html", "<!DOCTYPE html>\n<h1>My home page</h1>\n");
       },
       "index.html"},
      {"many-files",
       [](const std::string& dir) {
         fs::create_directories(dir + "/b");
         // A name that would set a terminal's title, shown escaped.
         for (const char* f : {"a", "c", "d", "\x1b]0;x\x07"}) writeFile(dir + "/" + f, "");
       },
       "\\u001b]0;x\\u0007, a, b/ and 2 more"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string dir = root.file(k.name);
    k.make(dir);
    std::map<std::string, std::string> before;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      before[e.path()] = e.is_regular_file() ? readFile(e.path()) : "/";
    }
    ToolRun r = runTool(c.args({"--site", dir, "--dashboard", root.file(k.name + ".html")}));
    if (k.holds.empty()) {
      EXPECT_EQ(r.status, 0) << r.err.str();
      EXPECT_EQ(readFile(dir + "/index.html"), index);
      EXPECT_TRUE(loomtest::fileExists(dir + "/.loomtabulator-site"));
      for (const std::string& name : listing(dir)) {
        EXPECT_TRUE(name == ".loomtabulator-site" || std::regex_match(name, kPageName)) << name;
      }
    } else {
      EXPECT_EQ(r.status, loom::kHistoryFailure);
      EXPECT_EQ(r.err.str(), "Error: the site directory " + dir + " holds " + k.holds +
                                 ", which loomtabulator-history did not write; it replaces only "
                                 "a directory of its own pages, or an empty one.\n");
      EXPECT_EQ(r.out.str(), "");
      std::map<std::string, std::string> after;
      for (const auto& e : fs::recursive_directory_iterator(dir)) {
        after[e.path()] = e.is_regular_file() ? readFile(e.path()) : "/";
      }
      EXPECT_EQ(after, before);
      // Refused before anything is written.
      EXPECT_FALSE(loomtest::fileExists(root.file(k.name + ".html")));
    }
  }
  // Nothing left beside the directories.
  for (const std::string& name : listing(root.path())) EXPECT_NE(name[0], '.') << name;
}

// The new directory keeps the owner, group, mode and ACLs of the one it
// replaces, so that a web server still reads it.
TEST(HistorySite, KeepsTheOwnerGroupModeAndAclOfTheDirectory) {
  Campus c;
  const std::string site = c.dir.file("site");
  ASSERT_EQ(runTool(c.args({"--site", site})).status, 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(site.c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chmod(site.c_str(), 02750), 0);
  // An ACL giving user 65534 read and search, and the same to new files:
  // the xattr form of "u::rwx,u:65534:r-x,g::r-x,m::r-x,o::---".
  const auto entry = [](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
    std::string e(8, '\0');
    std::memcpy(e.data(), &tag, 2);
    std::memcpy(e.data() + 2, &perm, 2);
    std::memcpy(e.data() + 4, &id, 4);
    return e;
  };
  const std::uint32_t version = 2, none = 0xFFFFFFFF;
  std::string acl(reinterpret_cast<const char*>(&version), 4);
  acl += entry(0x01, 7, none) + entry(0x02, 5, 65534) + entry(0x04, 5, none) +
         entry(0x10, 5, none) + entry(0x20, 0, none);
  bool acls = true;
  for (const char* name : {"system.posix_acl_access", "system.posix_acl_default"}) {
    if (::setxattr(site.c_str(), name, acl.data(), acl.size(), 0) != 0) {
      ASSERT_EQ(errno, ENOTSUP) << name;
      acls = false;
    }
  }
  struct stat before {};
  ASSERT_EQ(::stat(site.c_str(), &before), 0);
  ToolRun r = runTool(c.args({"--site", site}));
  ASSERT_EQ(r.status, 0) << r.err.str();
  struct stat after {};
  ASSERT_EQ(::stat(site.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);  // a new directory
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(after.st_mode & 07777, 02750u);
  if (root) {
    EXPECT_EQ(after.st_uid, 65534u);
  }
  if (acls) {
    for (const char* name : {"system.posix_acl_access", "system.posix_acl_default"}) {
      std::string value(256, '\0');
      const ssize_t n = ::getxattr(site.c_str(), name, value.data(), value.size());
      ASSERT_GE(n, 0) << name;
      value.resize(static_cast<std::size_t>(n));
      EXPECT_EQ(value, acl) << name;
    }
  }
  if (!root || !acls) {
    std::fprintf(stderr, "note: %s%s\n", root ? "" : "not root: the owner is not changed; ",
                 acls ? "" : "no ACLs on this file system: they are not compared");
  }
}

// A run killed while writing leaves its new directory beside the site; the
// next run removes it, but never a directory of that name that holds
// anything else.
TEST(HistorySite, RemovesWhatKilledRunsLeftAndNothingElse) {
  Campus c;
  const std::string site = c.dir.file("site");
  ASSERT_EQ(runTool(c.args({"--site", site})).status, 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Killed after its second page.
    try {
      loom::writeSiteDirectory(site, {{"index.html", "new"}, {"host-1.html", "new"},
                                      {"host-2.html", "new"}},
                               {}, [](std::size_t i) {
                                 if (i == 1) ::raise(SIGKILL);
                               });
    } catch (...) {
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  std::set<std::string> left;
  for (const std::string& name : listing(c.dir.path())) {
    if (name.starts_with(".site.new-")) left.insert(name);
  }
  ASSERT_EQ(left.size(), 1u);
  // Of the same name, but not the program's: kept.
  fs::create_directories(c.dir.file(".site.new-mine00"));
  writeFile(c.dir.file(".site.new-mine00/index.html"), "mine");
  fs::create_directories(c.dir.file(".site.old-empty0"));
  ToolRun r = runTool(c.args({"--site", site}));
  ASSERT_EQ(r.status, 0) << r.err.str();
  EXPECT_EQ(listing(c.dir.path()), (std::set<std::string>{"history.db", "loom.conf", "site",
                                                          ".site.new-mine00"}));
  EXPECT_EQ(readFile(c.dir.file(".site.new-mine00/index.html")), "mine");
}

// Runs onto a directory that does not exist yet, at once: each writes the
// site in its turn, none fails.
TEST(HistorySite, RunsAtOnceTakeTurns) {
  Campus c;
  for (int round = 0; round < 5; ++round) {
    const std::string site = c.dir.file("site" + std::to_string(round));
    std::vector<pid_t> children;
    for (int i = 0; i < 2; ++i) {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ToolRun r = runTool(c.args({"--site", site}));
        writeFile(site + ".err" + std::to_string(i), r.err.str());
        ::_exit(r.status);
      }
      children.push_back(child);
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
      int status = 0;
      ASSERT_EQ(::waitpid(children[i], &status, 0), children[i]);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0) << readFile(site + ".err" + std::to_string(i));
    }
    EXPECT_TRUE(listing(site).contains("index.html"));
  }
  for (const std::string& name : listing(c.dir.path())) EXPECT_NE(name[0], '.') << name;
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
  fs::create_directories(other.file("empty"));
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
      {{"--database", c.db, "--dashboard", other.file("empty/x.html"), "--site",
        other.file("empty")},
       "Error: the site directory " + other.file("empty") + " holds the dashboard page " +
           other.file("empty/x.html") + ", which is never written over or removed.\n",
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
  EXPECT_TRUE(fs::is_empty(other.file("empty")));
  EXPECT_TRUE(loomtest::fileExists(other.file("site/old/copy.db")));
  EXPECT_EQ(runTool({"-c", c.config}).status, 0);
}

}  // namespace
