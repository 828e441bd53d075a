#include "sidecar/control.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>

#include "sidecar/sidecar.h"

namespace tolvane {
namespace {

TEST(ControlMessage, Accepted) {
  struct Case {
    std::string text;
    std::uint16_t port;
  } cases[] = {
      {R"({"type":"ready","port":8899})", 8899},
      {R"({"port":8899,"type":"ready"})", 8899},
      {R"({"type":"ready","port":8899,"pid":12,"extra":{"a":[1,{"type":2}]},"n":null,"f":1.5})", 8899},
      {" \t\r\n{ \"type\" : \"ready\" , \"port\" : 0 } \r\n\t ", 0},
      {R"({"type":"ready","port":65535})", 65535},
      {R"({"t\u0079pe":"re\u0061dy","port":1})", 1},  // escapes name the same member and value
      {R"({"type":"ready","port":8899,"x":1,"x":2})", 8899},  // repeated ignored members are fine
      {R"(["ready",8899])", 8899},
      {R"( [ "ready" , 7 ] )", 7},
  };
  for (const auto& c : cases) {
    auto control = parse_control(c.text);
    ASSERT_TRUE(control) << c.text;
    EXPECT_EQ(control->type, Control::Type::Ready);
    EXPECT_EQ(control->port, c.port) << c.text;
  }
}

TEST(ControlMessage, Refused) {
  const char* cases[] = {
      "",
      "   ",
      R"({"type":"ready","port":8899} x)",
      R"({"type":"ready","port":8899}{})",
      R"({"type":"Ready","port":8899})",
      R"({"type":"other","port":8899})",
      R"({"port":8899})",
      R"({"type":"ready"})",
      R"({"type":"ready","type":"ready","port":8899})",
      R"({"type":"ready","port":8899,"port":8899})",
      R"({"type":1,"port":8899})",
      R"({"type":0,"port":8899})",
      R"({"type":null,"port":8899})",
      R"({"type":["ready"],"port":8899})",
      R"({"type":"ready","port":70000})",
      R"({"type":"ready","port":65536})",
      R"({"type":"ready","port":8899.0})",
      R"({"type":"ready","port":8.899e3})",
      R"({"type":"ready","port":1e2})",
      R"({"type":"ready","port":-1})",
      R"({"type":"ready","port":-0})",
      R"({"type":"ready","port":"8899"})",
      R"({"type":"ready","port":null})",
      R"({"type":"ready","port":99999999999999999999999})",
      R"({"type":"ready","port":08899})",
      R"({"type":"ready","port":8899,})",
      R"({"type":"ready","port":8899)",
      R"({"type":"ready","port":8899,"x":})",
      R"({"type":"ready","port":8899} // comment)",
      "\xEF\xBB\xBF{\"type\":\"ready\",\"port\":8899}",
      R"(["ready"])",
      R"(["ready",8899,1])",
      R"(["Ready",8899])",
      R"([8899,"ready"])",
      R"(["ready",8899.5])",
      R"("ready")",
      "8899",
      "null",
  };
  for (const char* c : cases) EXPECT_FALSE(parse_control(c)) << c;
}

TEST(ControlMessage, PrefixIsExact) {
  EXPECT_TRUE(is_control_line("@@tolvane {}"));
  EXPECT_TRUE(is_control_line("@@tolvane "));
  EXPECT_FALSE(is_control_line("@@tolvane{}"));
  EXPECT_FALSE(is_control_line(" @@tolvane {}"));
  EXPECT_FALSE(is_control_line("@@Tolvane {}"));
  EXPECT_FALSE(is_control_line("@@tolvan"));
}

TEST(StdoutText, SplitIntoLines) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"one\n", {"one"}},
      {"one\r\n", {"one"}},
      {"one\r\r\n", {"one\r"}},
      {"progress\r", {"progress\r"}},
      {"a\rb\n", {"a\rb"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\n@@tolvane {}\nb\n", {"a", "@@tolvane {}", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_stdout_lines(c.text), c.lines) << c.text;
}

TEST(StderrText, TrailingWhiteSpaceTrimmed) {
  struct Case {
    std::string text, trimmed;
  } cases[] = {
      {"word  \r\n", "word"},
      {"word", "word"},
      {"  lead stays\t", "  lead stays"},
      {"nbsp\u00a0\u2003\u3000\u2028\u0085\v\f", "nbsp"},
      {"zero width stays\u200b", "zero width stays\u200b"},  // not White_Space
      {"\u00e9t\u00e9 ", "\u00e9t\u00e9"},
      {" \n\t", ""},
      {"", ""},
      // Not UTF-8: nothing is read past the bytes, and only white space goes.
      {std::string(40, '\x80'), std::string(40, '\x80')},
      {std::string(40, '\x80') + " \t", std::string(40, '\x80')},
      {"x\xC2", "x\xC2"},
      {"x\xA0", "x\xA0"},
      {"x\xE3\x80", "x\xE3\x80"},
      {"x\xE3\x80\x80", "x"},
      {"x\xC0\xA0", "x\xC0\xA0"},  // an overlong space
      {"\xF4\x90\x80\x80 ", "\xF4\x90\x80\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_trailing_white_space(c.text), c.trimmed) << c.text;
}

TEST(OutputBytes, InvalidUtf8Replaced) {
  const std::string r = "\uFFFD";
  struct Case {
    std::string bytes, text;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xc3\xa9", "caf\u00e9"},
      {"a\xff" "b", "a" + r + "b"},
      {"\xc3", r},
      {"\xe2\x82", r},                  // a cut sequence is one replacement
      {"\xe2\x82" "x", r + "x"},
      {"\xf0\x9f\x98\x80", "\U0001F600"},
      {"\xf0\x9f\x98", r},
      {"\xed\xa0\x80", r + r + r},      // surrogates are not UTF-8
      {"\xc0\xaf", r + r},              // overlong
      {"\xf4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
      {"\x80\x80", r + r},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_utf8_lossy(c.bytes), c.text);
}

TEST(ExitStatus, Formatted) {
  EXPECT_EQ(format_exit_status(3), "Some(3)");
  EXPECT_EQ(format_exit_status(0), "Some(0)");
  EXPECT_EQ(format_exit_status(-1), "Some(-1)");
  EXPECT_EQ(format_exit_status(std::nullopt), "None");
}

TEST(RestartDelay, DoublesFromHalfASecondToThirtySeconds) {
  struct Case {
    std::uint32_t attempt;
    long long ms;
  } cases[] = {{0, 500},    {1, 1000},   {2, 2000},   {3, 4000},          {4, 8000},
               {5, 16000},  {6, 30000},  {7, 30000},  {31, 30000},        {32, 30000},
               {4294967295u, 30000}};
  for (const auto& c : cases) EXPECT_EQ(restart_delay(c.attempt).count(), c.ms) << c.attempt;
}

TEST(PortPair, FirstPairWithBothPortsFree) {
  std::vector<std::uint16_t> asked;
  auto table = [&](std::set<std::uint16_t> taken) {
    asked.clear();
    return choose_api_port([&, taken](std::uint16_t p) {
      asked.push_back(p);
      return taken.count(p) == 0;
    });
  };
  EXPECT_EQ(table({}), 8899);
  EXPECT_EQ(asked, (std::vector<std::uint16_t>{8899, 8900}));
  EXPECT_EQ(table({8900}), 8901);
  EXPECT_EQ(asked, (std::vector<std::uint16_t>{8899, 8900, 8901, 8902}));
  EXPECT_EQ(table({8899}), 8901);
  EXPECT_EQ(asked, (std::vector<std::uint16_t>{8899, 8901, 8902}));  // p + 1 only when p is free
  std::set<std::uint16_t> all;
  for (int p = 8899; p <= 9098; ++p) all.insert(static_cast<std::uint16_t>(p));
  EXPECT_EQ(table(all), 8899);  // no pair: the default
  EXPECT_EQ(asked.size(), 100u);
  EXPECT_EQ(asked.back(), 9097);
}

int listener(std::uint16_t* port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(fd, 4);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

TEST(PortTest, LiveListenerIsTakenTimeWaitIsFree) {
  std::uint16_t port = 0;
  int lfd = listener(&port);
  ASSERT_NE(port, 0);
  EXPECT_FALSE(port_is_free(port));

  // A connection on the port, closed by the server side first, leaves the
  // port in TIME_WAIT once the listener is gone.
  int client = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  int server = accept(lfd, nullptr, nullptr);
  ASSERT_GE(server, 0);
  close(server);
  char byte;
  EXPECT_EQ(read(client, &byte, 1), 0);
  close(client);
  close(lfd);
  EXPECT_TRUE(port_is_free(port));
}

}  // namespace
}  // namespace tolvane
