// Reliability: eight threads make thousands of mixed requests while the
// simulated board draws faults at random from a fixed seed (noise, bad CRCs,
// wrong value counts, silence, late replies). Every call must end within its
// bound, return only an answer the board sent to its own export, and the
// library must answer correctly afterwards.
//
// The board answers the n-th request of each export with a tag that names
// the export and n: a getter's value or a setter's answer byte. Each thread
// owns the exports whose index is its number modulo 8, so the k-th call of
// an export is the k-th request of that export on the wire.
#include "ConnectedBoard.h"
#include "RequestExports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace reqtest {
namespace {

constexpr int kThreads = 8;
constexpr int kCallsPerThread = 375;
// Threads start no new call after this; the count above normally ends first.
constexpr double kDeadlineMs = 200000;

constexpr double kReplyWaitMs = 1000;
// Slack on time bounds for a loaded machine under Wine.
constexpr double kSlackMs = 1000;
// How much later than its return a thread may note a call's end.
constexpr double kNotedLateMs = 500;
// How much later than its write the board may log a request: a call that an
// earlier reply completed can return before the board has read its own.
constexpr double kLoggedLateMs = 500;
// A reply scheduled this long before a call began had surely been filed
// before that call cleared the slot.
constexpr double kFiledBeforeMs = 300;
// A reply scheduled at least this late may miss its call's 1000 ms wait.
constexpr int kMayMissMs = 500;

// Getters: 17 tags each from 0; setters: 21 answer bytes each from 2.
constexpr int kGetterTags = 17;
constexpr int kSetterTags = 21;

int Tag(int exportIndex, int n)
{
    return exportIndex < kGetterCount
               ? exportIndex * kGetterTags + n % kGetterTags
               : 2 + (exportIndex - kGetterCount) * kSetterTags + n % kSetterTags;
}

struct CallRecord {
    int exportIndex;
    int value;
    int result;
    int out;
    double start;
    double end;
};

// The tag a call returned, or -1 when its result carries none.
int ReturnedTag(const Export& e, const CallRecord& c)
{
    if (e.kind == Kind::Getter) {
        if (c.result != QVL_OK)
            return -1;
        return e.conversion == Conversion::TimesTen ? c.out / 10 : c.out & 0xFF;
    }
    return c.result >= 2 ? c.result : -1;
}

bool Delivered(const sim::ReceivedFrame& f)
{
    return f.answered && !f.fault.silent && !f.fault.badCrc;
}

double Arrival(const sim::ReceivedFrame& f)
{
    return f.timeMs + f.fault.delayMs;
}

class Stress : public ConnectedBoard {};

TEST_F(Stress, EightThreadsOfMixedRequestsUnderRandomFaults)
{
    sim::RandomFaults faults;
    faults.seed = 20240611;
    faults.silent = 0.004;
    faults.noise = 0.05;
    faults.badCrc = 0.004;
    faults.wrongCount = 0.03;
    faults.late = 0.02;
    faults.lateMinMs = 20;
    faults.lateMaxMs = 1500;
    m_board.SetRandomFaults(faults);

    // The responder only tags: it sets the value or answer that the board
    // then sends, with whatever fault it draws, for this request.
    std::mutex mutex;
    int seen[kExportCount] = {};
    m_board.SetResponder([&](const sim::ReceivedFrame& r) -> std::optional<sim::Bytes> {
        const int i = ExportOf(r.group, r.type, r.command);
        if (r.status != sim::DecodeStatus::Ok || i < 0)
            return std::nullopt;
        int n;
        {
            std::lock_guard<std::mutex> lock(mutex);
            n = seen[i]++;
        }
        const Export& e = kExports[i];
        if (e.kind == Kind::Getter)
            m_board.SetValue(e.setting, Tag(i, n));
        else
            m_board.SetWriteAnswer(static_cast<uint8_t>(Tag(i, n)));
        return std::nullopt;
    });

    std::vector<CallRecord> records[kThreads];
    std::atomic<int> ready{0};
    const double begin = NowMs();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<int> owned;
            for (int i = t; i < kExportCount; i += kThreads)
                owned.push_back(i);
            std::mt19937 rng(1000 + t);
            ++ready;
            while (ready.load() < kThreads)
                std::this_thread::yield();
            for (int k = 0; k < kCallsPerThread && NowMs() - begin < kDeadlineMs; ++k) {
                const int i = owned[rng() % owned.size()];
                const Export& e = kExports[i];
                const int value = e.kind == Kind::ValueSetter
                                      ? e.low + static_cast<int>(rng() % (e.high - e.low + 1))
                                      : 0;
                CallRecord c{i, value, 0, kUntouched, NowMs(), 0};
                c.result = Call(e, value, &c.out);
                c.end = NowMs();
                records[t].push_back(c);
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    const double runMs = NowMs() - begin;
    m_board.SetResponder(nullptr);
    m_board.ClearRandomFaults();
    // Late replies still on their way land now, while nothing waits.
    ::Sleep(faults.lateMaxMs + 200);

    const std::vector<sim::ReceivedFrame> frames = m_board.TakeFrames();
    std::vector<const sim::ReceivedFrame*> byExport[kExportCount];
    for (const sim::ReceivedFrame& f : frames) {
        ASSERT_EQ(f.status, sim::DecodeStatus::Ok) << "a frame was damaged: " << Hex(f.wire);
        const int i = ExportOf(f.group, f.type, f.command);
        ASSERT_GE(i, 0) << "not a request of any export: " << Hex(f.wire);
        byExport[i].push_back(&f);
    }
    // The k-th call of an export and the k-th request of it on the wire.
    std::vector<const CallRecord*> callsOf[kExportCount];
    size_t callCount = 0;
    for (const auto& list : records) {
        callCount += list.size();
        for (const CallRecord& c : list)
            callsOf[c.exportIndex].push_back(&c);
    }
    for (int i = 0; i < kExportCount; ++i)
        ASSERT_EQ(byExport[i].size(), callsOf[i].size()) << kExports[i].name;

    std::map<const sim::ReceivedFrame*, const CallRecord*> callOf;
    for (int i = 0; i < kExportCount; ++i)
        for (size_t k = 0; k < callsOf[i].size(); ++k)
            callOf[byExport[i][k]] = callsOf[i][k];

    int answered = 0, wrongSize = 0, timedOut = 0, takenLate = 0;
    int failures = 0;
    auto fail = [&failures](const Export& e, size_t k, const std::string& what) {
        if (++failures <= 20)
            ADD_FAILURE() << e.name << " call " << k << ": " << what;
    };
    auto failAt = [&failures](size_t frame, const std::string& what) {
        if (++failures <= 20)
            ADD_FAILURE() << "request " << frame << " on the wire: " << what;
    };
    for (int i = 0; i < kExportCount; ++i) {
        const Export& e = kExports[i];
        // Replies that their own call may not have taken: they stayed in the
        // slot and may complete a later call. A call that an earlier reply
        // completed leaves its own reply to the next call, and so on.
        std::vector<bool> untaken(callsOf[i].size(), false);
        for (size_t k = 0; k < callsOf[i].size(); ++k) {
            const CallRecord& c = *callsOf[i][k];
            const sim::ReceivedFrame& own = *byExport[i][k];
            if (own.wire != RequestFrame(e, c.value))
                fail(e, k, "wrote " + Hex(own.wire));
            if (own.timeMs < c.start || own.timeMs > c.end + kLoggedLateMs)
                fail(e, k, "its request was not written during the call");
            if (c.end - own.timeMs > kReplyWaitMs + kSlackMs)
                fail(e, k, "returned " + std::to_string(c.end - own.timeMs) +
                               " ms after its write");
            if (e.kind == Kind::Getter && c.result != QVL_OK && c.out != kUntouched)
                fail(e, k, "wrote its output on result " + std::to_string(c.result));

            // Which of this export's replies may have completed the call:
            // its own, or an earlier untaken one that came after this call
            // began. byOwn, byEarlier: whether its own reply or an earlier one
            // fits the result.
            auto mayAnswer = [&](size_t j) {
                const sim::ReceivedFrame& f = *byExport[i][j];
                return Delivered(f) &&
                       (j == k || (untaken[j] && Arrival(f) >= c.start - kFiledBeforeMs));
            };
            bool byOwn = false, byEarlier = false;
            auto fits = [&](size_t j, bool fit) {
                if (fit && mayAnswer(j))
                    (j == k ? byOwn : byEarlier) = true;
            };
            const int tag = ReturnedTag(e, c);
            if (tag >= 0) {
                ++answered;
                for (size_t j = 0; j <= k; ++j)
                    fits(j, Tag(i, static_cast<int>(j)) == tag &&
                                byExport[i][j]->fault.valueCount < 0);
                takenLate += byEarlier && !byOwn;
                if (!byOwn && !byEarlier)
                    fail(e, k, "returned " + std::to_string(tag) +
                                   ", which the board did not send it");
            } else if (c.result == QVL_FAILED) {
                ++wrongSize;
                for (size_t j = 0; j <= k; ++j)
                    fits(j, byExport[i][j]->fault.valueCount >= 0);
                if (!byOwn && !byEarlier)
                    fail(e, k, "returned 0 without a reply of the wrong size");
            } else if (c.result == QVL_ERR_TIMEOUT) {
                ++timedOut;
                if (Delivered(own) && own.fault.delayMs < kMayMissMs)
                    fail(e, k, "timed out although the board answered (" + own.fault.Describe() +
                                   ")");
            } else {
                fail(e, k, "returned " + std::to_string(c.result));
            }
            // Only a result that nothing but its own reply fits surely took it.
            untaken[k] = !byOwn || byEarlier;
        }
    }
    for (size_t g = 1; g < frames.size(); ++g) {
        const CallRecord& c = *callOf[&frames[g]];
        const CallRecord& prev = *callOf[&frames[g - 1]];
        // One request at a time: none is written while the one before it
        // still waits (a thread may note its end a little after returning).
        if (frames[g].timeMs < prev.end - kNotedLateMs)
            failAt(g, std::string("written ") + std::to_string(prev.end - frames[g].timeMs) +
                          " ms before " + kExports[prev.exportIndex].name + " returned");
        // Lock wait: a call ends within the bound after it began or after the
        // request before it ended, whichever was later.
        const double held = c.end - std::max(c.start, prev.end);
        if (held > kReplyWaitMs + kSlackMs)
            failAt(g, std::string(kExports[c.exportIndex].name) + " held the line " +
                          std::to_string(held) + " ms");
    }
    EXPECT_EQ(failures, 0);

    int faulted = 0;
    for (const sim::ReceivedFrame& f : frames)
        faulted += f.fault.IsNone() ? 0 : 1;
    std::printf("stress: %zu calls in %.1f s, %d replies faulted; answered %d (%d of them by "
                "an earlier reply), wrong size %d, timed out %d\n",
                callCount, runMs / 1000, faulted, answered, takenLate, wrongSize, timedOut);
    std::fflush(stdout);
    EXPECT_GE(callCount, 1000u);

    // Afterwards every export answers correctly.
    m_board.SetWriteAnswer(1);
    for (int i = 0; i < kExportCount; ++i) {
        const Export& e = kExports[i];
        SCOPED_TRACE(e.name);
        int out = kUntouched;
        if (e.kind == Kind::Getter) {
            const int raw = 0x40 + i;
            m_board.SetValue(e.setting, raw);
            EXPECT_EQ(e.get(&out), QVL_OK);
            EXPECT_EQ(out, Converted(e, raw));
        } else {
            EXPECT_EQ(Call(e, e.low, &out), QVL_OK);
        }
        const std::vector<sim::ReceivedFrame> after = m_board.TakeFrames();
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0].wire, RequestFrame(e, e.low));
    }
}

}  // namespace
}  // namespace reqtest
