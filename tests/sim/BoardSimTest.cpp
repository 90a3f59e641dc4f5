// The simulator over a real pair, seen from a raw Win32 client on the
// library's side.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "BoardSim.h"
#include "RigControl.h"
#include "RigPorts.h"

namespace {

using sim::Bytes;
using sim::Fault;
using sim::Match;
using sim::Setting;

using sim::Hex;

// The library's side of the pair, with polling reads.
class Client {
public:
    // Opens the library's end of the pair with the same polling time-outs as the simulator, but
    // leaves the line settings as the port has them. A failed open leaves the handle invalid for
    // Ok() to report; the purge drops bytes left by earlier tests.
    explicit Client(const char* path) {
        m_port = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_port == INVALID_HANDLE_VALUE) return;
        COMMTIMEOUTS t = {};
        t.ReadIntervalTimeout = MAXDWORD;
        t.WriteTotalTimeoutConstant = 1000;
        SetCommTimeouts(m_port, &t);
        PurgeComm(m_port, PURGE_RXCLEAR | PURGE_TXCLEAR);
    }
    ~Client() {
        if (m_port != INVALID_HANDLE_VALUE) CloseHandle(m_port);
    }
    bool Ok() const { return m_port != INVALID_HANDLE_VALUE; }

    void Send(const Bytes& bytes) {
        DWORD written = 0;
        // The result is not checked; a lost request shows up as a missing reply.
        WriteFile(m_port, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }

    // Every byte that arrives within `ms`, after those that ReadFrame has
    // read but not used yet.
    Bytes ReadFor(DWORD ms) {
        // Starts with the bytes a previous ReadFrame buffered but did not consume. Then it keeps
        // reading until the full time has passed and never returns early, so trailing duplicates
        // or silence can be checked.
        Bytes got(m_buffer.begin() + m_next, m_buffer.end());
        m_buffer.clear();
        m_next = 0;
        const double end = sim::BoardSim::NowMs() + ms;
        while (sim::BoardSim::NowMs() < end) {
            if (!ReadSome(&got)) Sleep(1);
        }
        return got;
    }

    // The next frame, or nothing within `ms`. Bytes before it go to *skipped.
    std::optional<sim::FrameScanner::Frame> ReadFrame(DWORD ms, Bytes* skipped = nullptr) {
        const double end = sim::BoardSim::NowMs() + ms;
        for (;;) {
            // Bytes are fed one at a time, and a byte counts as skipped when the scanner's skipped
            // total rises while feeding it. Bytes after a complete frame stay in m_buffer at
            // m_next for the next call. Skipped bytes keep collecting until some frame completes.
            while (m_next < m_buffer.size()) {
                const uint8_t b = m_buffer[m_next++];
                const size_t skippedBefore = m_scanner.SkippedBytes();
                sim::FrameScanner::Frame f;
                const bool complete = m_scanner.Feed(b, &f);
                if (m_scanner.SkippedBytes() != skippedBefore) m_skipped.push_back(b);
                if (complete) {
                    if (skipped) *skipped = m_skipped;
                    m_skipped.clear();
                    return f;
                }
            }
            m_buffer.clear();
            m_next = 0;
            // The deadline is checked only once the buffer is drained, so a frame already buffered
            // is returned even after the time is up.
            if (sim::BoardSim::NowMs() >= end) return std::nullopt;
            if (!ReadSome(&m_buffer)) Sleep(1);
        }
    }

    // Sends a request and decodes the first frame that comes back.
    std::optional<sim::Decoded> Ask(const Bytes& request, DWORD ms = 1000) {
        Send(request);
        auto f = ReadFrame(ms);
        if (!f) return std::nullopt;
        // A frame that fails to decode is still returned, with its status set, so callers must
        // check status.
        return sim::DecodeCollected(f->collected);
    }

private:
    // Returns false both on a failed read and when no data came, so callers sleep 1 ms in either
    // case.
    bool ReadSome(Bytes* out) {
        uint8_t buf[256];
        DWORD n = 0;
        if (!ReadFile(m_port, buf, sizeof(buf), &n, nullptr) || n == 0) return false;
        out->insert(out->end(), buf, buf + n);
        return true;
    }

    HANDLE m_port;
    sim::FrameScanner m_scanner;
    Bytes m_buffer;
    size_t m_next = 0;
    Bytes m_skipped;
};

// Request builders: type 2 reads carry no values, type 3 writes carry one value byte.
Bytes Read(uint8_t group, uint8_t command) { return sim::MakeFrame(group, 2, command, {}); }
Bytes Write(uint8_t group, uint8_t command, uint8_t value) {
    return sim::MakeFrame(group, 3, command, {value});
}

// The MCU version read as literal wire bytes; tests use it as a request whose proper reply holds
// 07.
const Bytes kReadMcu = {0xF1, 0x00, 0x02, 0x01, 0xAC, 0xF2};

// Each test gets a fresh simulator on the simulator side of the COM5 pair. The client member opens
// the library side when the fixture is constructed, before SetUp starts the board.
class BoardSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(board.Start(rig::kCom5.simulatorPath)) << board.LastError();
        ASSERT_TRUE(client.Ok());
    }

    sim::BoardSim board;
    Client client{rig::kCom5.libraryPath};
};

// Reads every setting once with literal wire bytes and expects its table default back. The supply
// voltage 1200 is 0x04B0 and arrives low byte first, as B0 04. All 15 requests end up in the log.
TEST_F(BoardSimTest, EveryReadAnswersItsDefault) {
    struct Case {
        Bytes request;  // as the library sends it
        Bytes values;
    } cases[] = {
        {{0xF1, 0x00, 0x02, 0x01, 0xAC, 0xF2}, {7}},
        {{0xF1, 0x00, 0x02, 0x02, 0x42, 0xF2}, {0}},
        {{0xF1, 0x00, 0x02, 0x03, 0x18, 0xF2}, {3}},
        {{0xF1, 0x00, 0x02, 0x04, 0xC4, 0xF2}, {2}},
        {{0xF1, 0x00, 0x02, 0x0B, 0x7C, 0xF2}, {0xB0, 0x04}},
        {{0xF1, 0x00, 0x02, 0x0D, 0xFA, 0xF2}, {1}},
        {{0xF1, 0x00, 0x02, 0x14, 0x0C, 0xF2}, {7}},
        {{0xF1, 0x00, 0x02, 0x1E, 0xDC, 0xF2}, {5}},
        {{0xF1, 0x0C, 0x02, 0x0D, 0x3C, 0xF2}, {2}},
        {{0xF1, 0x0C, 0x02, 0x02, 0x84, 0xF2}, {5}},
        {{0xF1, 0x0C, 0x02, 0x05, 0x58, 0xF2}, {0}},
        {{0xF1, 0x0C, 0x02, 0x09, 0x0E, 0xF2}, {1}},
        {{0xF1, 0x0C, 0x02, 0x0C, 0x66, 0xF2}, {0}},
        {{0xF1, 0x0C, 0x02, 0x0E, 0xD2, 0xF2}, {128}},
        {{0xF1, 0x0C, 0x02, 0x0F, 0x88, 0xF2}, {64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.request));
        auto reply = client.Ask(c.request);
        ASSERT_TRUE(reply.has_value());
        ASSERT_EQ(sim::DecodeStatus::Ok, reply->status);
        EXPECT_EQ(c.request[1], reply->group);
        EXPECT_EQ(2, reply->type);
        EXPECT_EQ(c.request[3], reply->command);
        EXPECT_EQ(Hex(c.values), Hex(reply->values));
    }
    EXPECT_EQ(15u, board.Frames().size());
}

// Writes each writable setting, expects answer 01 with type 3, then reads the value back. The
// offset's 0xFE comes back as -2 from Value(), because only that setting is signed.
TEST_F(BoardSimTest, WritesAreAnsweredAndReadBack) {
    struct Case {
        Setting setting;
        uint8_t value;
    } cases[] = {
        {Setting::BacklightMode, 0},    {Setting::PanelBrightness, 10}, {Setting::AudioVolume, 0},
        {Setting::ControlMode, 0},      {Setting::VideoInputSource, 1}, {Setting::MuteState, 1},
        {Setting::BacklightState, 0},   {Setting::BacklightOffset, 0xFE}, {Setting::PositionX, 240},
        {Setting::PositionY, 77},
    };
    for (const Case& c : cases) {
        const sim::SettingInfo& info = sim::Info(c.setting);
        SCOPED_TRACE(info.name);
        auto answer = client.Ask(Write(info.group, info.command, c.value));
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(3, answer->type);
        EXPECT_EQ("01", Hex(answer->values));
        auto read = client.Ask(Read(info.group, info.command));
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(Hex({c.value}), Hex(read->values));
    }
    EXPECT_EQ(-2, board.Value(Setting::BacklightOffset));
    EXPECT_EQ(240, board.Value(Setting::PositionX));
}

// Every byte value through both directions: escapes and CRCs on the wire.
TEST_F(BoardSimTest, PositionSweepOverAllByteValues) {
    // Covers values equal to framing and escape bytes, which must be escaped on the way in and out
    // and still decode with good CRCs.
    for (int v = 0; v < 256; ++v) {
        auto answer = client.Ask(Write(0x0C, 0x0E, static_cast<uint8_t>(v)));
        ASSERT_TRUE(answer && answer->status == sim::DecodeStatus::Ok) << v;
        auto read = client.Ask(Read(0x0C, 0x0E));
        ASSERT_TRUE(read && read->status == sim::DecodeStatus::Ok) << v;
        ASSERT_EQ(Bytes{static_cast<uint8_t>(v)}, read->values) << v;
    }
}

TEST_F(BoardSimTest, LoadDefaultAndFlashUpdate) {
    board.SetValue(Setting::PanelBrightness, 2);
    board.SetValue(Setting::SupplyVoltage, 1234);
    // A load-default request with no value byte. The reply echoes group 00, type 03 and command 08
    // and answers 01, and both changed values return to their defaults, 7 and 1200.
    auto answer = client.Ask({0xF1, 0x00, 0x03, 0x08, 0x44, 0xF2});
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ("00 03 08", Hex(Bytes(answer->payload.begin(), answer->payload.begin() + 3)));
    EXPECT_EQ("01", Hex(answer->values));
    EXPECT_EQ(7, board.Value(Setting::PanelBrightness));
    EXPECT_EQ(1200, board.Value(Setting::SupplyVoltage));

    // The flash-update request carries value 01; the board counts it but changes no setting.
    answer = client.Ask({0xF1, 0x00, 0x03, 0x20, 0x01, 0x48, 0xF2});
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(0x20, answer->command);
    EXPECT_EQ("01", Hex(answer->values));
    const sim::Counters c = board.GetCounters();
    EXPECT_EQ(1u, c.loadDefaults);
    EXPECT_EQ(1u, c.flashUpdates);
}

TEST_F(BoardSimTest, IdentityReply) {
    client.Send({0xF1, 0x03, 0x02, 0x03, 0xD2, 0xF2});
    auto f = client.ReadFrame(1000);
    ASSERT_TRUE(f.has_value());
    // Only the first nine wire bytes of the default reply are compared; the decode check below
    // covers the CRC.
    EXPECT_EQ("F1 03 02 03 51 56 34 37 5F", Hex(Bytes(f->wire.begin(), f->wire.begin() + 9)));
    EXPECT_EQ(sim::DecodeStatus::Ok, sim::DecodeCollected(f->collected).status);

    const Bytes raw = {0xF1, 0x03, 0x02, 0x03, 'Q', 'V', '4', '8', '_', 0x00, 0xF2};
    board.SetIdentityReply(raw);
    client.Send({0xF1, 0x03, 0x02, 0x03, 0xD2, 0xF2});
    // A raw identity reply goes out byte for byte, so ReadFor compares exact bytes rather than
    // decoding a frame.
    EXPECT_EQ(Hex(raw), Hex(client.ReadFor(200)));
}

TEST_F(BoardSimTest, WriteAnswerIsConfigurableAndOnlyOneStores) {
    // Any answer but 1 is echoed back and leaves brightness at its default 7; only answer 1 stores
    // the 3.
    for (uint8_t answer : {uint8_t(0), uint8_t(2), uint8_t(0xFF)}) {
        board.SetWriteAnswer(answer);
        auto reply = client.Ask(Write(0x00, 0x14, 3));
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(Hex({answer}), Hex(reply->values));
        EXPECT_EQ(7, board.Value(Setting::PanelBrightness));
    }
    board.SetWriteAnswer(1);
    client.Ask(Write(0x00, 0x14, 3));
    EXPECT_EQ(3, board.Value(Setting::PanelBrightness));
}

// Each case adds a single-use fault that matches any request, sends one request, and passes its
// check the bytes seen before the first frame, the frame itself, and the bytes after it.
TEST_F(BoardSimTest, EachFaultShowsOnTheWire) {
    struct Case {
        const char* name;
        Fault fault;
        Bytes request;
        // Checks what the client saw: the bytes before the first frame, the
        // frame (if any), and the bytes after it within 200 ms.
        std::function<void(const Bytes& before, const std::optional<sim::FrameScanner::Frame>&,
                           const Bytes& after)>
            check;
    } cases[] = {
        {"silent", Fault::Silent(), kReadMcu,
         [](const Bytes&, const auto& f, const Bytes& after) {
             EXPECT_FALSE(f.has_value());
             EXPECT_TRUE(after.empty());
         }},
        {"twice", Fault::Twice(), kReadMcu,
         [](const Bytes&, const auto& f, const Bytes& after) {
             ASSERT_TRUE(f.has_value());
             EXPECT_EQ(Hex(f->wire), Hex(after));
         }},
        {"wrong count 2", Fault::WrongCount(2), kReadMcu,
         [](const Bytes&, const auto& f, const Bytes&) {
             ASSERT_TRUE(f.has_value());
             // The padding appends 00 after the real value 07.
             EXPECT_EQ("07 00", Hex(sim::DecodeCollected(f->collected).values));
         }},
        {"wrong count 0", Fault::WrongCount(0), kReadMcu,
         [](const Bytes&, const auto& f, const Bytes&) {
             ASSERT_TRUE(f.has_value());
             const sim::Decoded d = sim::DecodeCollected(f->collected);
             EXPECT_EQ(sim::DecodeStatus::Ok, d.status);
             EXPECT_TRUE(d.values.empty());
         }},
        {"bad CRC", Fault::BadCrc(), kReadMcu,
         [](const Bytes&, const auto& f, const Bytes&) {
             ASSERT_TRUE(f.has_value());
             EXPECT_EQ(sim::DecodeStatus::BadCrc, sim::DecodeCollected(f->collected).status);
         }},
        {"bad escape", Fault::BadEscape(), kReadMcu,
         [](const Bytes&, const auto& f, const Bytes&) {
             ASSERT_TRUE(f.has_value());
             EXPECT_EQ(sim::DecodeStatus::BadEscape, sim::DecodeCollected(f->collected).status);
         }},
        {"noise", Fault::Noise({0x55, 0x00, 0xF2}), kReadMcu,
         [](const Bytes& before, const auto& f, const Bytes&) {
             ASSERT_TRUE(f.has_value());
             EXPECT_EQ("55 00 F2", Hex(before));
             EXPECT_EQ(sim::DecodeStatus::Ok, sim::DecodeCollected(f->collected).status);
         }},
        {"overlong", Fault::Overlong(), kReadMcu,
         [](const Bytes&, const auto& f, const Bytes&) {
             ASSERT_TRUE(f.has_value());
             EXPECT_TRUE(f->overlong);
         }},
        {"read-type reply", Fault::ReadTypeReply(), Write(0x00, 0x14, 4),
         [](const Bytes&, const auto& f, const Bytes&) {
             ASSERT_TRUE(f.has_value());
             const sim::Decoded d = sim::DecodeCollected(f->collected);
             EXPECT_EQ(2, d.type);
             EXPECT_EQ(0x14, d.command);
             // The write of 4 was stored under answer 1 and read back into a type 2 reply.
             EXPECT_EQ("04", Hex(d.values));
         }},
        {"answer", Fault::Answer(5), Write(0x0C, 0x05, 1),
         [](const Bytes&, const auto& f, const Bytes&) {
             ASSERT_TRUE(f.has_value());
             // The mute write is answered 05 and, because that answer is not 1, is not stored.
             EXPECT_EQ("05", Hex(sim::DecodeCollected(f->collected).values));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board.AddFault(c.fault);
        client.Send(c.request);
        Bytes before;
        // A silent reply is waited for only 300 ms, since nothing will come; the 200 ms after the
        // frame catches a second copy.
        auto f = client.ReadFrame(c.fault.silent ? 300 : 1000, &before);
        const Bytes after = client.ReadFor(200);
        c.check(before, f, after);
        // The fault was for one reply only.
        auto next = client.Ask(kReadMcu);
        ASSERT_TRUE(next.has_value());
        EXPECT_EQ(sim::DecodeStatus::Ok, next->status);
        EXPECT_EQ("07", Hex(next->values));
    }
    // Only the faulted requests carry a fault in the log, and the follow-up MCU reads are proper,
    // so the count equals the number of cases, 10.
    size_t faulted = 0;
    for (const sim::ReceivedFrame& f : board.Frames()) faulted += !f.fault.IsNone();
    EXPECT_EQ(sizeof(cases) / sizeof(cases[0]), faulted);
}

// The MCU read is delayed 400 ms while the brightness read sent right after it is answered at
// once, so the prompt reply is the first frame the client receives. The 350 ms floor leaves 50 ms
// of slack below the delay.
TEST_F(BoardSimTest, LateReplyComesAfterItsDelayAndAfterLaterPromptOnes) {
    board.AddFault(Fault::Late(400), 1, Match::Request(0x00, 2, 0x01));
    const double start = sim::BoardSim::NowMs();
    client.Send(kReadMcu);
    auto prompt = client.Ask(Read(0x00, 0x14));
    ASSERT_TRUE(prompt.has_value());
    EXPECT_EQ(0x14, prompt->command);
    auto late = client.ReadFrame(2000);
    const double elapsed = sim::BoardSim::NowMs() - start;
    ASSERT_TRUE(late.has_value());
    EXPECT_EQ(0x01, sim::DecodeCollected(late->collected).command);
    EXPECT_GE(elapsed, 350.0);
    EXPECT_LT(elapsed, 1500.0);
}

TEST_F(BoardSimTest, RulesMatchTheirCommandAndCountDown) {
    // The display-group rule for command 0x0D never runs out, while the system-group rule for the
    // same command applies twice; the group field keeps the two apart.
    board.AddFault(Fault::Silent(), -1, Match::Request(0x0C, 2, 0x0D));  // always
    board.AddFault(Fault::BadCrc(), 2, Match::Request(0x00, 2, 0x0D));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(client.Ask(Read(0x0C, 0x0D), 250).has_value());
        auto r = client.Ask(Read(0x00, 0x0D));
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(i < 2 ? sim::DecodeStatus::BadCrc : sim::DecodeStatus::Ok, r->status);
    }
    board.ClearFaults();
    // After ClearFaults, the display read is answered again.
    EXPECT_TRUE(client.Ask(Read(0x0C, 0x0D)).has_value());
}

TEST_F(BoardSimTest, SendRawAndResponder) {
    // Raw bytes go out verbatim, including a start byte in the middle, and are not logged, because
    // the log holds only what the simulator receives.
    board.SendRaw({0x00, 0xF1, 0x11, 0x13});
    EXPECT_EQ("00 F1 11 13", Hex(client.ReadFor(200)));

    // The responder answers command 0x1E with two unframed bytes, silences 0x14 with an empty
    // result, and leaves everything else, such as the MCU read, to the board.
    board.SetResponder([](const sim::ReceivedFrame& r) -> std::optional<Bytes> {
        if (r.command == 0x1E) return Bytes{0xAB, 0xCD};
        if (r.command == 0x14) return Bytes{};  // silence
        return std::nullopt;
    });
    client.Send(Read(0x00, 0x1E));
    EXPECT_EQ("AB CD", Hex(client.ReadFor(200)));
    EXPECT_FALSE(client.Ask(Read(0x00, 0x14), 250).has_value());
    auto normal = client.Ask(kReadMcu);
    ASSERT_TRUE(normal.has_value());
    EXPECT_EQ("07", Hex(normal->values));
    const auto frames = board.Frames();
    // Three logged requests, flagged in order: answered by the responder, silenced by it, and
    // handled by the board.
    ASSERT_EQ(3u, frames.size());
    EXPECT_TRUE(frames[0].byResponder && frames[0].answered);
    EXPECT_TRUE(frames[1].byResponder && !frames[1].answered);
    EXPECT_FALSE(frames[2].byResponder);
}

TEST_F(BoardSimTest, LogKeepsEveryFrameWithItsStatus) {
    const double start = sim::BoardSim::NowMs();
    // The scanner skips these two noise bytes and never logs them; only the four framed sends
    // become log entries, in arrival order.
    client.Send({0x55, 0xAA});                              // noise: no frame
    client.Send({0xF1, 0x00, 0x02, 0x01, 0xAD, 0xF2});      // bad CRC
    client.Send(Read(0x00, 0x05));                          // no such command
    client.Send({0xF1, 0x00, 0x02, 0xF0, 0x07, 0x00, 0xF2});  // bad escape
    client.Send(kReadMcu);
    // Waits for all four entries before reading the single reply, which only the good MCU read
    // gets; the second wait confirms that no fifth frame appears.
    ASSERT_TRUE(board.WaitForFrames(4, 2000));
    auto reply = client.ReadFrame(1000);
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(board.WaitForFrames(5, 100));

    const auto frames = board.Frames();
    ASSERT_EQ(4u, frames.size());
    EXPECT_EQ(sim::DecodeStatus::BadCrc, frames[0].status);
    EXPECT_EQ("F1 00 02 01 AD F2", Hex(frames[0].wire));
    EXPECT_EQ(sim::DecodeStatus::Ok, frames[1].status);
    EXPECT_FALSE(frames[1].known);
    EXPECT_FALSE(frames[1].answered);
    EXPECT_EQ(sim::DecodeStatus::BadEscape, frames[2].status);
    EXPECT_TRUE(frames[3].known && frames[3].answered);
    EXPECT_EQ("00 02 01 AC", Hex(frames[3].payload));
    EXPECT_EQ(0x01, frames[3].command);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_GE(frames[i].timeMs, start);
        if (i) {
            EXPECT_GE(frames[i].timeMs, frames[i - 1].timeMs);
        }
    }
    // Two bad frames (CRC and escape), one unknown request, one reply, and two skipped bytes, 55
    // and AA.
    const sim::Counters c = board.GetCounters();
    EXPECT_EQ(4u, c.framesReceived);
    EXPECT_EQ(2u, c.badFrames);
    EXPECT_EQ(1u, c.unknownRequests);
    EXPECT_EQ(1u, c.repliesSent);
    EXPECT_EQ(2u, c.skippedBytes);

    EXPECT_EQ(4u, board.TakeFrames().size());
    EXPECT_TRUE(board.Frames().empty());
}

// Runs 60 MCU reads under seeded random faults and records each fault's description. The log is
// cleared first so that WaitForFrames(i + 1) counts only this run, and each request's fault is
// read from the newest log entry before its reply is checked against it.
std::vector<std::string> RunRandom(sim::BoardSim& board, Client& client, uint32_t seed) {
    sim::RandomFaults config;
    config.seed = seed;
    config.silent = 0.1;
    config.noise = 0.2;
    config.badCrc = 0.1;
    config.wrongCount = 0.1;
    config.late = 0.1;
    config.lateMinMs = 10;
    config.lateMaxMs = 40;
    board.SetRandomFaults(config);
    board.ClearFrames();
    std::vector<std::string> done;
    for (int i = 0; i < 60; ++i) {
        client.Send(kReadMcu);
        EXPECT_TRUE(board.WaitForFrames(static_cast<size_t>(i + 1), 1000));
        const sim::Fault f = board.Frames().back().fault;
        done.push_back(f.Describe());
        // What the client sees agrees with what the board says it did.
        auto reply = client.ReadFrame(f.silent ? 80 : 500);
        EXPECT_EQ(!f.silent, reply.has_value()) << i << ": " << f.Describe();
        if (reply) {
            const sim::Decoded d = sim::DecodeCollected(reply->collected);
            EXPECT_EQ(f.badCrc, d.status == sim::DecodeStatus::BadCrc) << i;
            if (!f.badCrc) {
                // Without a wrong-count fault, an MCU read carries one value byte.
                EXPECT_EQ(f.valueCount >= 0 ? size_t(f.valueCount) : 1u, d.values.size()) << i;
            }
        }
    }
    board.ClearRandomFaults();
    return done;
}

TEST_F(BoardSimTest, RandomFaultsRepeatForTheSameSeed) {
    // Reseeding in SetRandomFaults makes both runs with seed 42 identical, since no rules are set
    // to interfere. The bounds on the faulted count are loose around the configured rates, and
    // seed 7 must give a different sequence.
    const auto first = RunRandom(board, client, 42);
    const auto second = RunRandom(board, client, 42);
    EXPECT_EQ(first, second);
    int faulted = 0;
    for (const std::string& s : first) faulted += s != "none";
    EXPECT_GT(faulted, 10);
    EXPECT_LT(faulted, 55);
    EXPECT_NE(first, RunRandom(board, client, 7));
}

// Tests kill pairs under a running simulator; it must stop cleanly and
// work again once started on the restored pair.
TEST(BoardSimStart, SurvivesItsPairBeingKilledAndStartsAgain) {
    sim::BoardSim board;
    ASSERT_TRUE(board.Start(rig::kCom6.simulatorPath)) << board.LastError();
    {
        rig::PairOutage outage(rig::kCom6.libraryName);
        ASSERT_TRUE(outage.Killed());
        // Queues bytes for the thread to attempt on the dead port; the thread must keep running
        // through the failure.
        board.SendRaw({0x01, 0x02});
        Sleep(100);
        EXPECT_TRUE(board.Running());
        const double start = sim::BoardSim::NowMs();
        // Stop must return promptly even with the port gone; the polling reads and the one-second
        // write time-out bound how long it takes.
        board.Stop();
        EXPECT_LT(sim::BoardSim::NowMs() - start, 3000.0);
        // While the pair is down, Start cannot open it.
        EXPECT_FALSE(board.Start(rig::kCom6.simulatorPath));
        ASSERT_TRUE(outage.Restore());
    }
    // Start on the restored pair opens a new handle; the old one stays dead.
    ASSERT_TRUE(board.Start(rig::kCom6.simulatorPath)) << board.LastError();
    Client client(rig::kCom6.libraryPath);
    ASSERT_TRUE(client.Ok());
    auto reply = client.Ask(kReadMcu);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ("07", Hex(reply->values));
}

TEST(BoardSimStart, FailsOnAPortThatDoesNotOpen) {
    sim::BoardSim board;
    // Expects that no COM7 exists; the error text must name the path that failed to open.
    EXPECT_FALSE(board.Start("\\\\.\\COM7"));
    EXPECT_FALSE(board.Running());
    EXPECT_NE(std::string::npos, board.LastError().find("COM7"));
}

}  // namespace
