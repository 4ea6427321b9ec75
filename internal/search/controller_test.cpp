/*
 * Tests for the search Controller that build real files under temporary folders and check
 * validation, hit order, name and body matching, depth and type filters, thinned progress events,
 * independence from the worker count, failure propagation, cancellation by a newer search, and the
 * JSON shape returned through the bridge registry. Each test creates a Controller over NoDataDir;
 * tests that watch progress pass a sink to Start before calling Search and then read the decoded
 * Progress events back. Time is injected as a clock function, so elapsed times and event spacing
 * are exact.
 */
#include "internal/search/controller.h"
#include "internal/bridge/decode.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "internal/search/bindings.h"
#include "tests/support/temp_dir.h"

namespace corvalith::search {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class NoDataDir : public core::DataDirProvider {
 public:
  // Points the controller's data directory at the system temp folder, so no test needs a real data
  // folder.
  fs::path DataDir() const override { return fs::temp_directory_path(); }
};

// Decodes every emitted payload into Progress and fails the test if any event is not the progress
// event.
class RecordingSink : public core::EventSink {
 public:
  void emit(std::string_view event, const core::Json& payload) override {
    std::lock_guard guard(lock);
    EXPECT_EQ(event, kProgressEvent);
    Progress progress;
    EXPECT_TRUE(bridge::decode(payload, progress));
    events.push_back(progress);
  }
  // Copies the list under the lock, so a test reads a snapshot even if the search emits again.
  std::vector<Progress> all() {
    std::lock_guard guard(lock);
    return events;
  }
  std::mutex lock;
  std::vector<Progress> events;
};

// A clock that moves only when the test moves it.
struct ManualClock {
  // Starts at the clock's zero point and stays there until a test moves it, which is why every
  // elapsedMs reads 0 when it is left alone.
  std::chrono::steady_clock::time_point now{};
  // The lambda captures this, so the ManualClock must outlive every controller given this
  // function.
  SteadyClock function() {
    return [this] { return now; };
  }
};

// Name and body search with recursion on; maxDepth and fileTypes keep their defaults.
Params params(const fs::path& folder, std::string keyword) {
  Params p;
  p.folder = folder.string();
  p.keyword = std::move(keyword);
  p.searchName = true;
  p.searchBody = true;
  p.recursive = true;
  return p;
}

// Keeps result order, so the assertions also check sorting.
std::vector<std::string> names(const std::vector<MatchResult>& hits) {
  std::vector<std::string> out;
  for (const auto& hit : hits) out.push_back(hit.name);
  return out;
}

// Each case passes the checks before it, so only one rule fails. Folder "  " is blank, keyword "
// \t" is only whitespace, and then both search modes are off.
TEST(Search, ValidationMessagesInOrder) {
  NoDataDir data;
  Controller controller(data);
  RecordingSink sink;
  controller.Start({&sink, {}});
  auto request = [](std::string folder, std::string keyword, bool name, bool body) {
    Params p;
    p.folder = std::move(folder);
    p.keyword = std::move(keyword);
    p.searchName = name;
    p.searchBody = body;
    return p;
  };
  struct Case {
    Params params;
    const char* message;
  } cases[] = {
      {request("  ", "", false, false), "no folder selected"},
      {request("/tmp", " \t", false, false), "empty keyword"},
      {request("/tmp", "x", false, false), "select at least one of name / content search"},
  };
  for (const auto& c : cases) {
    auto result = controller.Search(c.params);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.message);
  }
  // Validation fails before any work starts, so the sink sees no event at all.
  EXPECT_TRUE(sink.all().empty()) << "nothing is emitted before validation passes";
}

// A folder that does not exist is not an error: the call succeeds with no hits and a single "done"
// event with zero files scanned, and recursive echoes the request.
TEST(Search, MissingFolderIsAnEmptyDoneRun) {
  NoDataDir data;
  Controller controller(data);
  RecordingSink sink;
  controller.Start({&sink, {}});
  testing::TempDir dir;
  auto result = controller.Search(params(dir / "missing", "x"));
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->empty());
  auto events = sink.all();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].state, "done");
  EXPECT_EQ(events[0].scanned, 0);
  EXPECT_EQ(events[0].current, "");
  EXPECT_TRUE(events[0].recursive);
}

// The sort key is the lower-cased name, and equal keys keep walk order. The three "a.txt" keys
// come from folders 2, 3 and 4 in that order, so index 0 is in "2" and index 2 is in "4".
TEST(Search, HitsSortedByLowerCaseNameTiesInWalkOrder) {
  testing::TempDir dir;
  dir.write("1/b.txt", "keyword");
  dir.write("2/A.txt", "keyword");
  dir.write("3/a.txt", "keyword");
  dir.write("4/A.txt", "keyword");
  NoDataDir data;
  Controller controller(data);
  auto result = controller.Search(params(dir.path(), "KEYWORD"));
  ASSERT_TRUE(result);
  ASSERT_EQ(names(*result), (std::vector<std::string>{"A.txt", "a.txt", "A.txt", "b.txt"}));
  EXPECT_EQ((*result)[0].dir, (dir / "2").string());
  EXPECT_EQ((*result)[2].dir, (dir / "4").string());
}

// The keyword "  key " is trimmed and matched without regard to case. Sorting by lower-cased name
// gives body.txt, both-key.md, invoice-key.exe, legacy.doc.
TEST(Search, NameAndBodyMatching) {
  testing::TempDir dir;
  dir.write("Invoice-KEY.exe", "KEY inside, never read");
  dir.write("body.txt", "first line\nsecond Key line");
  dir.write("both-key.md", "key");
  dir.write("nothing.txt", "no match");
  // This body does not decode as text, so the keyword is found in the raw bytes: matchBody and
  // binaryHint are set, with no snippet.
  dir.write("legacy.doc", std::string("\xD0\xCF\x11\xE0", 4) + std::string(600, '\xFF') + "Key in bytes");
  NoDataDir data;
  Controller controller(data);
  auto result = controller.Search(params(dir.path(), "  key "));
  ASSERT_TRUE(result);
  ASSERT_EQ(names(*result), (std::vector<std::string>{"body.txt", "both-key.md", "Invoice-KEY.exe", "legacy.doc"}));
  const auto& body = (*result)[0];
  EXPECT_FALSE(body.matchName);
  EXPECT_TRUE(body.matchBody);
  EXPECT_EQ(body.snippet, "first line second Key line");  // a line break reads as a space
  // 10 bytes of "first line", 1 line feed and 15 bytes of "second Key line" make 26.
  EXPECT_EQ(body.size, 26);
  EXPECT_TRUE((*result)[1].matchName && (*result)[1].matchBody);
  const auto& exe = (*result)[2];
  // The .exe body contains "KEY", yet matchBody stays false, so this file's body is not searched.
  EXPECT_TRUE(exe.matchName);
  EXPECT_FALSE(exe.matchBody);
  EXPECT_EQ(exe.snippet, "");
  const auto& legacy = (*result)[3];
  EXPECT_TRUE(legacy.matchBody);
  EXPECT_TRUE(legacy.binaryHint);
  EXPECT_EQ(legacy.snippet, "");

  // With body search off, body.txt and legacy.doc drop out because "key" is not in their names.
  Params nameOnly = params(dir.path(), "key");
  nameOnly.searchBody = false;
  auto names2 = controller.Search(nameOnly);
  ASSERT_TRUE(names2);
  EXPECT_EQ(names(*names2), (std::vector<std::string>{"both-key.md", "Invoice-KEY.exe"}));
}

// All four names contain "t", so only recursion, depth and type filters change the lists below.
TEST(Search, RecursionAndTypeFilter) {
  testing::TempDir dir;
  dir.write("top.pdf.txt", "x");
  dir.write("report.Pdf", "x");
  dir.write("sub/deep.txt", "x");
  dir.write("noext", "x");
  NoDataDir data;
  Controller controller(data);
  auto run = [&](bool recursive, int64_t maxDepth, std::vector<std::string> types) {
    Params p = params(dir.path(), "x");
    p.searchBody = false;
    p.keyword = "t";  // every name holds a "t" or is matched by "x" below
    p.searchName = true;
    p.recursive = recursive;
    p.maxDepth = maxDepth;
    p.fileTypes = std::move(types);
    auto result = controller.Search(p);
    EXPECT_TRUE(result);
    return result ? names(*result) : std::vector<std::string>{};
  };
  // Without recursion, sub/deep.txt is left out.
  EXPECT_EQ(run(false, 5, {}), (std::vector<std::string>{"noext", "report.Pdf", "top.pdf.txt"}));
  // maxDepth 0 puts no limit on depth here.
  EXPECT_EQ(run(true, 0, {}), (std::vector<std::string>{"deep.txt", "noext", "report.Pdf", "top.pdf.txt"}));
  // "PDF" matches the extension ".Pdf" regardless of case, and only the last extension counts, so
  // top.pdf.txt is excluded.
  EXPECT_EQ(run(true, 0, {"PDF"}), (std::vector<std::string>{"report.Pdf"}));
  EXPECT_EQ(run(true, 0, {"nonsense"}), (std::vector<std::string>{}));
  // A negative depth yields no hits.
  EXPECT_EQ(run(true, -1, {}), (std::vector<std::string>{}));
}

// 250 files with a hit at every 50th index (f1000, f1050, f1100, f1150, f1200) give 5 hits.
TEST(Search, ProgressIsThinnedByTimeAndCount) {
  testing::TempDir dir;
  for (int i = 0; i < 250; ++i) dir.write("f" + std::to_string(1000 + i) + ".txt", i % 50 == 0 ? "hit" : "miss");
  NoDataDir data;
  ManualClock clock;
  // Time stands still: events for the first file, then every 100 files, then the end.
  Controller controller(data, {.workers = 2, .clock = clock.function()});
  RecordingSink sink;
  controller.Start({&sink, {}});
  auto result = controller.Search(params(dir.path(), "hit"));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->size(), 5u);
  auto events = sink.all();
  ASSERT_EQ(events.size(), 4u);
  // Events fall on files 1, 101 and 201, counting from f1000, with the clock frozen.
  EXPECT_EQ(events[0].scanned, 1);
  EXPECT_EQ(events[0].hits, 0);  // counted before its own match
  EXPECT_EQ(events[0].current, (dir / "f1000.txt").string());
  EXPECT_EQ(events[1].scanned, 101);
  EXPECT_EQ(events[1].hits, 2);  // f1000 and f1050 matched; f1100 is being counted
  EXPECT_EQ(events[2].scanned, 201);
  EXPECT_EQ(events[2].hits, 4);
  EXPECT_EQ(events[3].state, "done");
  EXPECT_EQ(events[3].scanned, 250);
  EXPECT_EQ(events[3].hits, 5);
  EXPECT_EQ(events[3].current, "");
  for (const auto& event : events) EXPECT_EQ(event.elapsedMs, 0);
}

// With 70 ms per reading, the next two files reach 70 and 140 ms and the third reaches 210 ms,
// past 200 ms, so events fall at 1, 4, 7 and 10, and the done event repeats 10.
TEST(Search, ProgressAfterTwoHundredMilliseconds) {
  testing::TempDir dir;
  for (int i = 0; i < 10; ++i) dir.write("f" + std::to_string(i) + ".txt", "x");
  NoDataDir data;
  ManualClock clock;
  // Every reading of the clock moves it on by 70 ms: an event every third counted file.
  Controller controller(data, {.workers = 1, .clock = [&] {
                                 clock.now += 70ms;
                                 return clock.now;
                               }});
  RecordingSink sink;
  controller.Start({&sink, {}});
  ASSERT_TRUE(controller.Search(params(dir.path(), "nothing")));
  std::vector<int64_t> scanned;
  for (const auto& event : sink.all()) scanned.push_back(event.scanned);
  EXPECT_EQ(scanned, (std::vector<int64_t>{1, 4, 7, 10, 10}));
  // The first event is 70 ms after the search's own starting reading.
  EXPECT_EQ(sink.all().front().elapsedMs, 70);
}

// The matching threads must not change what is observed: same hits, same order, same events.
TEST(Search, WorkerCountDoesNotChangeTheOutcome) {
  // Index i % 3 == 0 writes d{i%7}/f{i}.log, and the rest write d{i%7}/s{i}/Same.txt. Files with i
  // % 4 != 0 hold "needle" after up to 4999 filler bytes, so 300 - 75 = 225 files are hits.
  testing::TempDir dir;
  for (int i = 0; i < 300; ++i) {
    std::string name = "d" + std::to_string(i % 7) + "/" + (i % 3 ? "Same.txt" : "f" + std::to_string(i) + ".log");
    if (i % 3) name = "d" + std::to_string(i % 7) + "/s" + std::to_string(i) + "/Same.txt";
    // The many equal "Same.txt" names make order rest on walk order, which no worker count may
    // disturb.
    dir.write(name, std::string(static_cast<size_t>(i * 37 % 5000), 'z') + (i % 4 ? "needle" : "hay"));
  }
  auto runWith = [&](unsigned workers) {
    NoDataDir data;
    ManualClock clock;
    Controller controller(data, {.workers = workers, .clock = clock.function()});
    RecordingSink sink;
    controller.Start({&sink, {}});
    auto result = controller.Search(params(dir.path(), "NEEDLE"));
    EXPECT_TRUE(result);
    std::vector<std::string> paths;
    // "+" marks a hit that has a snippet, so snippets are compared too.
    for (const auto& hit : *result) paths.push_back(hit.path + (hit.snippet.empty() ? "" : "+"));
    std::vector<std::string> progress;
    // A progress line joins scanned, hits, state and current file, so equal runs emit identical
    // events.
    for (const auto& event : sink.all())
      progress.push_back(std::to_string(event.scanned) + "/" + std::to_string(event.hits) + event.state +
                         event.current);
    return std::pair{paths, progress};
  };
  auto single = runWith(1);
  EXPECT_EQ(single.first.size(), 225u);
  // Every worker count must give the single-worker hits and events exactly.
  for (unsigned workers : {2u, 4u, 8u}) EXPECT_EQ(runWith(workers), single) << workers << " workers";
}

// A sink that holds the first event of the first search until the test lets it go, so a
// second search is sure to start while the first one runs.
class GateSink : public core::EventSink {
 public:
  // Records and announces each event first. An event whose current path holds "first" then blocks
  // the emitting search until release(); the wait gives up the lock meanwhile.
  void emit(std::string_view, const core::Json& payload) override {
    Progress progress;
    ASSERT_TRUE(bridge::decode(payload, progress));
    std::unique_lock guard(lock);
    events.push_back(progress);
    changed.notify_all();
    if (progress.current.find("first") != std::string::npos && !released) {
      changed.wait(guard, [&] { return released; });
    }
  }
  // Woken by each emit, this returns once any recorded event matches.
  void waitFor(std::function<bool(const Progress&)> wanted) {
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return std::any_of(events.begin(), events.end(), wanted); });
  }
  // Setting the flag under the lock means a held emit cannot miss the wake-up.
  void release() {
    std::lock_guard guard(lock);
    released = true;
    changed.notify_all();
  }
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Progress> events;
  bool released = false;
};

// A failure inside the walk (here the event sink's) ends the call instead of leaving it
// waiting for its matching threads forever.
TEST(Search, AFailureInsideTheWalkEndsTheCall) {
  testing::TempDir dir;
  for (int i = 0; i < 20; ++i) dir.write("f" + std::to_string(i) + ".txt", "text");
  // Throws on the very first emit; the test needs the error to reach Search's caller.
  struct ThrowingSink : core::EventSink {
    void emit(std::string_view, const core::Json&) override { throw std::runtime_error("sink failed"); }
  } sink;
  NoDataDir data;
  Controller controller(data);
  controller.Start({&sink, {}});
  bool threw = false;
  try {
    (void)controller.Search(params(dir.path(), "text"));
  } catch (const std::runtime_error&) {
    threw = true;
  }
  EXPECT_TRUE(threw);
}

// The first search is held on its first event while the second runs to completion. On release, the
// first search finds itself cancelled.
TEST(Search, NewerSearchCancelsTheRunningOne) {
  testing::TempDir dir;
  for (int i = 0; i < 50; ++i) dir.write("first/f" + std::to_string(i) + ".txt", "text");
  dir.write("second/s.txt", "text");
  NoDataDir data;
  Controller controller(data);
  GateSink sink;
  controller.Start({&sink, {}});

  auto first = std::async(std::launch::async, [&] { return controller.Search(params(dir / "first", "text")); });
  // Waiting here makes sure the first search is already walking before the second starts.
  sink.waitFor([](const Progress& p) { return p.current.find("first") != std::string::npos; });
  auto second = std::async(std::launch::async, [&] { return controller.Search(params(dir / "second", "text")); });
  auto secondResult = second.get();  // runs to its end while the first is held
  sink.release();
  auto firstResult = first.get();

  ASSERT_TRUE(secondResult);
  EXPECT_EQ(secondResult->size(), 1u);
  ASSERT_FALSE(firstResult);
  EXPECT_EQ(firstResult.error().message, "context canceled");
  std::vector<Progress> finals;
  for (const auto& event : sink.events)
    if (event.state != "scanning") finals.push_back(event);
  ASSERT_EQ(finals.size(), 2u);
  // The second search's "done" is recorded while the first is still held, so it comes first.
  EXPECT_EQ(finals[0].state, "done");  // the second search
  EXPECT_EQ(finals[1].state, "cancelled");
  // Fewer than 50 files scanned shows the first walk stopped early.
  EXPECT_LT(finals[1].scanned, 50);
}

// Arguments go through the registry as a JSON array holding one object. Omitted fields take their
// defaults, so only body search is on here.
TEST(Search, BoundAsSearchSearch) {
  testing::TempDir dir;
  dir.write("a.txt", "hello");
  NoDataDir data;
  Controller controller(data);
  bridge::Registry registry;
  registerMethods(registry, controller);
  auto result =
      registry.call("Search", "Search",
                    core::Json::array({{{"folder", dir.path().string()}, {"keyword", "HELLO"}, {"searchBody", true}}}));
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(result->size(), 1u);
  const auto& hit = (*result)[0];
  std::vector<std::string> keys;
  for (const auto& [key, value] : hit.items()) keys.push_back(key);
  // The keys come out in this order, with no "page" key for a text file.
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "name", "dir", "size", "modified", "matchName", "matchBody",
                                            "snippet", "binaryHint"}));
  // The snippet shows the file's own "hello", not the upper-case keyword.
  EXPECT_EQ(hit["snippet"], "hello");
  auto blank = registry.call("Search", "Search", core::Json::array({{{"folder", "x"}, {"keyword", " "}}}));
  ASSERT_FALSE(blank);
  // The validation message passes through the registry unchanged.
  EXPECT_EQ(blank.error().message, "empty keyword");
}

// A PDF hit names the page of its first match, after the other keys; other hits have no
// page key; the record reads back as it was written.
TEST(Search, PdfHitsCarryTheirPage) {
  // The PDF fixture's text holds "Holdings" on page 1, and "report.pdf" sorts before "report.txt".
  testing::TempDir dir;
  dir.write("report.pdf", testing::readFile(testing::fixturesFolder() / "search" / "split-runs.pdf"));
  dir.write("report.txt", "Holdings of the year");
  NoDataDir data;
  Controller controller(data);
  bridge::Registry registry;
  registerMethods(registry, controller);
  auto result = registry.call(
      "Search", "Search",
      core::Json::array({{{"folder", dir.path().string()}, {"keyword", "holdings"}, {"searchBody", true}}}));
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(result->size(), 2u);
  const auto& pdf = (*result)[0];
  EXPECT_EQ(pdf["name"], "report.pdf");
  EXPECT_EQ(pdf.back(), 1);
  // "page" is the last key of the PDF hit.
  EXPECT_EQ(std::prev(pdf.end()).key(), "page");
  EXPECT_FALSE((*result)[1].contains("page"));
  MatchResult back;
  ASSERT_TRUE(bridge::decode(pdf, back));
  EXPECT_EQ(back.page, 1);
  // Decoding and encoding again gives identical JSON, with the key order kept.
  EXPECT_EQ(bridge::toJson(back), pdf);
}

}  // namespace
}  // namespace corvalith::search
