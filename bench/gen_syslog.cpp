// Writes a deterministic router syslog for the benchmark: several routers, a
// month of dates, thousands of inside hosts, tens of thousands of outside
// hosts, common and random ports, interfaces 0..11, heavy-tailed byte
// counts, and about a third of the lines other syslog chatter.
//
//   gen_syslog BYTES [SEED] > file
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Prints made-up syslog lines to standard output until the wanted number of bytes is reached. main
// first draws a pool of outside hosts, then builds each line from a date, a router and either a
// chatter text or an accounting record between an inside and an outside host. All choices come
// from xorshift generators, so the order of the draws is part of the result: one more or one fewer
// changes every later line.
struct Rng {
  // Must not start at zero: the shifts and xors would then give nothing but zeros.
  std::uint64_t s;
  std::uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
  // Takes the top 53 bits over 2^53, so 1.0 is never reached and the indexes scaled from it stay
  // in range.
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
};

const char* kMonths = "Jan";
const char* kRouters[] = {"gw1", "gw1", "gw1", "gw2", "gw3", "gw10"};
const int kCommonPorts[] = {80, 443, 25, 110, 143, 53, 21, 20, 22, 119, 123, 993, 995, 8080, 3128};
const char* kChatter[] = {
    "kernel: ppp0: link up",
    "kernel: ppp0: link down",
    "isdnd: incoming call from 0301234567 rejected",
    "ntpd: synchronized to 192.0.2.1, stratum 2",
    "dhcpd: DHCPACK on 192.168.3.77 to 00:11:22:33:44:55",
    "sshd: Accepted publickey for admin from 192.168.1.5 port 50122",
    "kernel: eth2: carrier lost",
    "pppd: LCP terminated by peer",
};

std::string inside(std::uint32_t i) {
  // 4096 hosts in 192.168.0.0/20 and 1024 in 172.20.0.0/22
  if (i < 4096) {
    return "192.168." + std::to_string(i / 256) + "." + std::to_string(i % 256);
  }
  i -= 4096;
  return "172.20." + std::to_string(i / 256) + "." + std::to_string(i % 256);
}

std::string outside(Rng& r) {
  std::uint32_t a = 1 + r.below(223);
  // Moves first bytes that could fall into the inside ranges or loopback to 81, so an outside host
  // never equals an inside one.
  if (a == 10 || a == 127 || a == 172 || a == 192) a = 81;
  return std::to_string(a) + "." + std::to_string(r.below(256)) + "." +
         std::to_string(r.below(256)) + "." + std::to_string(1 + r.below(254));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: gen_syslog BYTES [SEED]\n");
    return 2;
  }
  const std::uint64_t target = std::strtoull(argv[1], nullptr, 10);
  Rng rng{argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 88172645463325252ULL};

  // A fixed pool of outside hosts; traffic prefers a few of them (Zipf-like).
  Rng poolRng{12345};
  std::vector<std::string> outsideHosts;
  // The pool has its own generator with a fixed seed, so SEED changes the traffic but not the
  // hosts.
  for (int i = 0; i < 40000; ++i) outsideHosts.push_back(outside(poolRng));
  const std::uint32_t insideCount = 4096 + 1024;

  std::vector<char> buf(1 << 20);
  std::string line;
  std::uint64_t written = 0;
  std::uint64_t n = 0;
  std::string out;
  out.reserve(1 << 22);
  while (written < target) {
    ++n;
    int day = 1 + static_cast<int>((n * 31) / (target / 120 + 1)) % 31;
    int sec = static_cast<int>(n % 86400);
    char when[64];
    // The month and the padded day take exactly 7 characters with their spaces, which is why when
    // + 7 below is the bare time.
    std::snprintf(when, sizeof when, "%s %2d %02d:%02d:%02d", kMonths, day, sec / 3600,
                  (sec / 60) % 60, sec % 60);
    const char* router = kRouters[rng.below(6)];
    line.assign(when);
    line += ' ';
    line += router;
    line += ' ';
    if (rng.below(3) == 0) {
      line += kChatter[rng.below(8)];
    } else {
      // Heavy tail: most hosts are quiet, a few talk a lot.
      std::uint32_t in = static_cast<std::uint32_t>(std::pow(rng.unit(), 3.0) * insideCount);
      // Half of the draws are below 0.5, and 0.5^4 is 1/16, so half of the records go to the first
      // 2,500 of the 40,000 hosts.
      std::uint32_t oi =
          static_cast<std::uint32_t>(std::pow(rng.unit(), 4.0) * outsideHosts.size());
      std::string src = inside(in);
      const std::string& dst = outsideHosts[oi];
      int sport = 1024 + static_cast<int>(rng.below(64000));
      int dport = rng.below(10) < 8 ? kCommonPorts[rng.below(15)]
                                    : 1 + static_cast<int>(rng.below(65535));
      int sif = 1 + static_cast<int>(rng.below(11));
      int dif = rng.below(4) == 0 ? static_cast<int>(rng.below(12)) : 0;
      bool inbound = rng.below(3) == 0;
      // Starts at 40 bytes, with a median near 92. The factor 0.999999 keeps the base above zero
      // and so caps the value at about 634 million; in1 can be 40 times that and needs 64 bits.
      double pareto = 40.0 / std::pow(1.0 - rng.unit() * 0.999999, 1.2);
      std::uint64_t out1 = static_cast<std::uint64_t>(pareto);
      std::uint64_t in1 = static_cast<std::uint64_t>(pareto * (1 + rng.below(40)));
      char rec[320];
      char dd[16];
      std::snprintf(dd, sizeof dd, "%02d.01.1999", day);
      const char* proto = dport == 53 || dport == 123 ? "udp" : "tcp";
      if (!inbound) {
        std::snprintf(rec, sizeof rec,
                      "ACCT: INET: %s %02d:%02d:%02d %s %s %s:%d/%d -> %s:%d/%d out %llu in %llu",
                      dd, sec / 3600, (sec / 60) % 60, sec % 60, when + 7, proto, src.c_str(),
                      sport, sif, dst.c_str(), dport, dif, (unsigned long long)out1,
                      (unsigned long long)in1);
      } else {
        // The outside host comes first here, and the two counts swap places along with the ends,
        // so each count stays with the same host.
        std::snprintf(rec, sizeof rec,
                      "ACCT: INET: %s %02d:%02d:%02d %s %s %s:%d/%d -> %s:%d/%d out %llu in %llu",
                      dd, sec / 3600, (sec / 60) % 60, sec % 60, when + 7, proto, dst.c_str(),
                      dport, dif, src.c_str(), sport, sif, (unsigned long long)in1,
                      (unsigned long long)out1);
      }
      line += rec;
    }
    line += '\n';
    out += line;
    written += line.size();
    // A line is shorter than 512 bytes, so flushing at this mark keeps out within its reserved 4
    // MiB.
    if (out.size() > (1 << 22) - 512) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  (void)buf;
  return 0;
}
