// The sysop's two web pages in a real browser: headless Chromium opens each
// page as a file, and what it makes of it is checked: the DOM it built holds
// every record and link and no script, and its screenshot shows something
// (told apart from a blank page by its colours).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "sysop/sysop_fixture.h"

namespace sysop_test {
namespace {

using namespace std::chrono_literals;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Every run of the browser ends within this, or is killed.
constexpr auto kBrowserLimit = 90s;

struct Ran {
  bool finished = false;
  int status = -1;
  std::string out;
  std::string err;
};

class BrowserTest : public SysopTest {
 protected:
  void SetUp() override {
    SysopTest::SetUp();
    ASSERT_FALSE(std::string(DOOR_CHROMIUM).empty())
        << "Chromium is not installed: these tests open the sysop's pages in it. Install the "
           "Debian package chromium (scripts/install-deps does) and configure the build again.";
  }

  // Chromium with the flags every run needs, a profile of its own and
  // `args`; standard output and error are caught in files.
  Ran Chromium(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {
        DOOR_CHROMIUM,
        "--headless",
        "--disable-gpu",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--hide-scrollbars",
        "--user-data-dir=" + Path("profile-" + std::to_string(runs_++))};
    // The sandbox needs user namespaces that root is not given here.
    if (::geteuid() == 0) {
      argv.push_back("--no-sandbox");
    }
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string out = Path("chromium.out");
    const std::string err = Path("chromium.err");
    pid_t child = ::fork();
    if (child == 0) {
      // A group of its own, so that its helpers go when it is killed.
      ::setpgid(0, 0);
      int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int null_fd = ::open("/dev/null", O_RDONLY);
      ::dup2(null_fd, STDIN_FILENO);
      ::dup2(out_fd, STDOUT_FILENO);
      ::dup2(err_fd, STDERR_FILENO);
      std::vector<char*> raw;
      for (std::string& arg : argv) {
        raw.push_back(arg.data());
      }
      raw.push_back(nullptr);
      ::execv(raw[0], raw.data());
      ::_exit(127);
    }
    Ran ran;
    if (child < 0) {
      return ran;
    }
    ::setpgid(child, child);
    auto deadline = std::chrono::steady_clock::now() + kBrowserLimit;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      pid_t done = ::waitpid(child, &status, WNOHANG);
      if (done == child) {
        ran.finished = true;
        ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      std::this_thread::sleep_for(50ms);
    }
    // Whatever of it is left, the browser itself when it ran out of time.
    ::kill(-child, SIGKILL);
    if (!ran.finished) {
      ::waitpid(child, &status, 0);
    }
    ran.out = ReadFile(out);
    ran.err = ReadFile(err);
    return ran;
  }

  std::string Dom(const std::string& page) {
    Ran ran = Chromium({"--dump-dom", "file://" + page});
    EXPECT_TRUE(ran.finished) << "Chromium did not end within its time: " << ran.err;
    EXPECT_EQ(ran.status, 0) << ran.err;
    return ran.out;
  }

  std::string Screenshot(const std::string& page, const std::string& png) {
    Ran ran = Chromium({"--screenshot=" + png, "--window-size=1024,768", "file://" + page});
    EXPECT_TRUE(ran.finished) << "Chromium did not end within its time: " << ran.err;
    EXPECT_EQ(ran.status, 0) << ran.err;
    return ReadFile(png);
  }

  int runs_ = 0;
};

// The pixels of a PNG as 0xRRGGBB, read as far as a browser's screenshot
// needs: 8-bit RGB or RGBA, not interlaced. Empty when it is no such PNG.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint32_t> pixels;
};

std::uint32_t BigEndian(const std::string& bytes, std::size_t at) {
  return (std::uint32_t{static_cast<unsigned char>(bytes[at])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(bytes[at + 2])} << 8) |
         std::uint32_t{static_cast<unsigned char>(bytes[at + 3])};
}

Picture DecodePng(const std::string& png) {
  Picture picture;
  if (png.size() < 8 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
    return picture;
  }
  std::string data;
  std::size_t channels = 0;
  for (std::size_t at = 8; at + 8 <= png.size();) {
    std::uint32_t length = BigEndian(png, at);
    std::string type = png.substr(at + 4, 4);
    if (at + 12 + length > png.size()) {
      return Picture{};
    }
    if (type == "IHDR") {
      picture.width = BigEndian(png, at + 8);
      picture.height = BigEndian(png, at + 12);
      int depth = static_cast<unsigned char>(png[at + 16]);
      int colour = static_cast<unsigned char>(png[at + 17]);
      int interlace = static_cast<unsigned char>(png[at + 20]);
      if (depth != 8 || (colour != 2 && colour != 6) || interlace != 0) {
        return Picture{};
      }
      channels = colour == 2 ? 3 : 4;
    } else if (type == "IDAT") {
      data += png.substr(at + 8, length);
    }
    at += 12 + length;
  }
  const std::size_t stride = picture.width * channels;
  std::vector<unsigned char> raw(picture.height * (stride + 1));
  uLongf size = raw.size();
  if (channels == 0 ||
      ::uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(data.data()), data.size()) !=
          Z_OK ||
      size != raw.size()) {
    return Picture{};
  }
  std::vector<unsigned char> previous(stride, 0);
  std::vector<unsigned char> line(stride);
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    const unsigned char* in = &raw[y * (stride + 1)];
    unsigned char filter = in[0];
    for (std::size_t x = 0; x < stride; ++x) {
      int a = x >= channels ? line[x - channels] : 0;
      int b = previous[x];
      int c = x >= channels ? previous[x - channels] : 0;
      int predicted = 0;
      switch (filter) {
        case 1:
          predicted = a;
          break;
        case 2:
          predicted = b;
          break;
        case 3:
          predicted = (a + b) / 2;
          break;
        case 4: {
          int p = a + b - c;
          int pa = std::abs(p - a);
          int pb = std::abs(p - b);
          int pc = std::abs(p - c);
          predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default:
          break;
      }
      line[x] = static_cast<unsigned char>(in[1 + x] + predicted);
    }
    for (std::size_t x = 0; x < picture.width; ++x) {
      const unsigned char* p = &line[x * channels];
      picture.pixels.push_back((std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]);
    }
    previous = line;
  }
  return picture;
}

struct Looks {
  std::size_t colours = 0;
  double drawn = 0;  // the share of pixels unlike the top left corner's
  std::unordered_set<std::uint32_t> seen;
};

Looks LookAt(const Picture& picture) {
  Looks looks;
  std::size_t unlike = 0;
  for (std::uint32_t pixel : picture.pixels) {
    looks.seen.insert(pixel);
    unlike += pixel != picture.pixels.front() ? std::size_t{1} : std::size_t{0};
  }
  looks.colours = looks.seen.size();
  looks.drawn = picture.pixels.empty()
                    ? 0
                    : static_cast<double>(unlike) / static_cast<double>(picture.pixels.size());
  return looks;
}

std::vector<store::BbsRecord> Boards() {
  std::vector<store::BbsRecord> boards = {Entry("Harbour Lights", "212-555-0101"),
                                          Entry("Night Owl", "212-555-0199"),
                                          Entry("Caf\x82 Nordlys", "718-555-0123")};
  boards[1].Notes = "telnet://owl.example.com:2323 after ten";
  boards[2].Notes = "or nordlys.example.com:23, ask Bob";
  boards[2].SysopName = "J\x94rg <Weiss> & Co";
  return boards;
}

TEST_F(BrowserTest, TheTablePageOpensWithEveryRecordAndItsLinks) {
  WriteList(Bytes(Boards()));
  const std::string page = Path("listing.html");
  ASSERT_EQ(Sysop({"export", "html", "--title", "Boards near the harbour", page}).status, 0);
  std::string dom = Dom(page);
  ASSERT_TRUE(Has(dom, "<table>")) << dom;
  for (const char* text :
       {"Harbour Lights", "Night Owl", "Caf\u00E9 Nordlys", "212-555-0199",
        "J\u00F6rg &lt;Weiss&gt; &amp; Co", "Boards near the harbour", "2026-02-01 13:04:05"}) {
    EXPECT_TRUE(Has(dom, text)) << text << " is not in\n" << dom;
  }
  EXPECT_TRUE(
      Has(dom, "<a href=\"telnet://owl.example.com:2323\">telnet://owl.example.com:2323</a>"))
      << dom;
  EXPECT_TRUE(Has(dom, "<a href=\"telnet://nordlys.example.com\">nordlys.example.com:23</a>"))
      << dom;
  EXPECT_FALSE(Has(dom, "<script")) << dom;

  const std::string png = Path("listing.png");
  Looks looks = LookAt(DecodePng(Screenshot(page, png)));
  // Text, the table's lines, its heading's shade and the links' blue.
  EXPECT_GE(looks.colours, 4u);
  EXPECT_GT(looks.drawn, 0.01);
  EXPECT_TRUE(looks.seen.count(0xe8e8e8) > 0) << "no heading row drawn";
  // A copy kept for whoever wants to see it.
  if (const char* keep = std::getenv("DOOR_KEEP_SCREENSHOTS")) {
    WriteFile(std::string(keep) + "/listing.png", ReadFile(png));
  }
}

TEST_F(BrowserTest, TheTerminalPageShowsTheListingInItsColours) {
  WriteList(Bytes(Boards()));
  const std::string page = Path("screen.html");
  ASSERT_EQ(Sysop({"export", "ansi-html", page}).status, 0);
  std::string dom = Dom(page);
  for (const char* text :
       {"Harbour Lights", "Night Owl", "Caf\u00E9 Nordlys", "telnet://owl.example.com:2323",
        "J\u00F6rg &lt;Weiss&gt; &amp; Co", "Sysop's Name: "}) {
    EXPECT_TRUE(Has(dom, text)) << text << " is not in\n" << dom;
  }
  EXPECT_TRUE(Has(dom, "<pre>")) << dom;
  EXPECT_FALSE(Has(dom, "<script")) << dom;

  const std::string png = Path("screen.png");
  Looks looks = LookAt(DecodePng(Screenshot(page, png)));
  EXPECT_GT(looks.drawn, 0.01);
  // The labels' and fields' bright colours, each drawn in its own pixels:
  // light red, light green, light cyan, yellow, light blue, white.
  std::size_t palette = 0;
  for (std::uint32_t colour : {0xff5555U, 0x55ff55U, 0x55ffffU, 0xffff55U, 0x5555ffU, 0xffffffU}) {
    palette += looks.seen.count(colour);
  }
  EXPECT_GE(palette, 5u) << looks.colours << " colours in all";
  if (const char* keep = std::getenv("DOOR_KEEP_SCREENSHOTS")) {
    WriteFile(std::string(keep) + "/screen.png", ReadFile(png));
  }
}

TEST_F(BrowserTest, ABlankPageFailsTheScreenshotCheck) {
  // The check above, on a page that shows nothing on the same black: what
  // tells a page drawn from a blank one is not the background.
  const std::string page = Path("blank.html");
  WriteFile(page, "<!DOCTYPE html><html><body style=\"background:#000\"></body></html>");
  Looks looks = LookAt(DecodePng(Screenshot(page, Path("blank.png"))));
  EXPECT_EQ(looks.colours, 1u);
  EXPECT_EQ(looks.drawn, 0.0);
}

}  // namespace
}  // namespace sysop_test
