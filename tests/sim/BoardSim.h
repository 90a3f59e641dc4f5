// BoardSim.h - a Quorvel board on the far end of a COM port pair, for tests.
//
//   Setting, SettingInfo   the board's values and the commands that reach them
//   Fault, Match           what to do wrong to which replies
//   RandomFaults           seeded faults for stress tests
//   ReceivedFrame          one logged request, with what was done to its reply
//   BoardSim               the simulator: one thread reads, answers and logs
//
// Usage:
//   sim::BoardSim board;
//   ASSERT_TRUE(board.Start(rig::kCom5.simulatorPath)) << board.LastError();
//   board.SetValue(sim::Setting::PanelBrightness, 3);
//   board.AddFault(sim::Fault::Silent(), 1, sim::Match::Request(0x00, 2, 0x14));
//   ... the library talks to COM5 ...
//   ASSERT_TRUE(board.WaitForFrames(2, 3000));
//   std::vector<sim::ReceivedFrame> log = board.Frames();
//
// The simulator decodes with its own code (SimWire.h), not the library's.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "SimWire.h"

namespace sim {

constexpr uint8_t kGroupSystem = 0x00;
constexpr uint8_t kGroupDisplay = 0x0C;
constexpr uint8_t kGroupIdentity = 0x03;
constexpr uint8_t kTypeRead = 2;
constexpr uint8_t kTypeWrite = 3;
constexpr uint8_t kCommandIdentity = 0x03;     // with group 3, type 2
constexpr uint8_t kCommandLoadDefault = 0x08;  // group 0, type 3, no value byte
constexpr uint8_t kCommandFlashUpdate = 0x20;  // group 0, type 3, value byte 01

enum class Setting : int {
    McuVersion,
    HwVersion,
    DtpVersion,
    BlVersion,
    SupplyVoltage,  // in the board's 10 mV steps: 1200 is 12.0 V
    BacklightMode,
    PanelBrightness,
    AudioVolume,
    ControlMode,
    VideoInputSource,
    MuteState,
    BacklightState,
    BacklightOffset,  // signed: -2 travels as FE
    PositionX,
    PositionY,
    Count
};
constexpr int kSettingCount = static_cast<int>(Setting::Count);

struct SettingInfo {
    Setting setting;
    const char* name;  // for quorvel_sim --set
    uint8_t group;
    uint8_t command;   // read with type 2, written (if writable) with type 3
    bool writable;
    int valueBytes;    // in a read reply: 1, or 2 (low first) for the supply voltage
    int defaultValue;
};

// The table of all settings, in Setting order.
const SettingInfo& Info(Setting setting);
// The setting for a name of SettingInfo::name, or nullptr.
const SettingInfo* FindSetting(const std::string& name);
// The setting read or written by group and command, or nullptr.
const SettingInfo* FindSetting(uint8_t group, uint8_t command);

// What to do wrong to one reply. Fields combine (e.g. Late + BadCrc).
struct Fault {
    bool silent = false;         // send nothing
    int delayMs = 0;             // send this late (from the simulator's thread)
    int copies = 1;              // 2: send the reply twice, back to back
    int valueCount = -1;         // >= 0: this many value bytes instead of the right number
    bool badCrc = false;         // CRC byte off by one bit
    bool badEscape = false;      // F0 07 inserted before the end byte
    Bytes noise;                 // bytes sent before the frame
    bool overlong = false;       // 1025 filler bytes after F1 make the frame too long
    bool readTypeReply = false;  // a write request is answered with type 2
    int answer = -1;             // 0..255: this write answer instead of the configured one

    static Fault Silent();
    static Fault Late(int ms);
    static Fault Twice();
    static Fault WrongCount(int valueCount);
    static Fault BadCrc();
    static Fault BadEscape();
    // Default noise holds no F1: 55 00 F2 F0 AA 13 11.
    static Fault Noise(Bytes bytes = {0x55, 0x00, 0xF2, 0xF0, 0xAA, 0x13, 0x11});
    static Fault Overlong();
    static Fault ReadTypeReply();
    static Fault Answer(uint8_t answer);

    bool IsNone() const;
    std::string Describe() const;  // e.g. "late 1200 ms, bad CRC"; "none"
};

// Which requests a fault applies to; -1 matches any value.
struct Match {
    int group = -1;
    int type = -1;
    int command = -1;

    static Match Any() { return Match(); }
    static Match Request(int group, int type, int command) { return Match{group, type, command}; }
    bool Matches(uint8_t g, uint8_t t, uint8_t c) const;
};

// Faults drawn for each answered request from a generator with a fixed seed,
// when no fault rule matched. Silence excludes the others; the rest are drawn
// independently of each other.
struct RandomFaults {
    uint32_t seed = 1;
    double silent = 0;
    double noise = 0;
    double badCrc = 0;
    double wrongCount = 0;
    double late = 0;
    int lateMinMs = 50;
    int lateMaxMs = 1500;
};

// One frame that reached the simulator, good or bad.
struct ReceivedFrame {
    double timeMs = 0;  // BoardSim::NowMs() when its end byte was read
    Bytes wire;         // F1 .. F2 as received
    DecodeStatus status = DecodeStatus::Ok;
    Bytes payload;      // unescaped, CRC included
    uint8_t group = 0;
    uint8_t type = 0;
    uint8_t command = 0;
    Bytes values;
    bool known = false;        // a request of the protocol, with the right value count
    bool answered = false;     // bytes were sent or scheduled for it
    bool byResponder = false;  // the custom responder decided the answer
    Fault fault;               // what was done to its reply; IsNone(): a proper one
};

struct Counters {
    uint64_t bytesReceived = 0;
    uint64_t bytesSent = 0;
    uint64_t framesReceived = 0;   // every logged frame
    uint64_t badFrames = 0;        // escape, CRC, length or overlong failures
    uint64_t unknownRequests = 0;  // good frames that are no request of the protocol
    uint64_t repliesSent = 0;      // replies written (a doubled reply counts twice)
    uint64_t skippedBytes = 0;     // bytes outside frames
    uint64_t restartedFrames = 0;  // frames cut short by a new F1
    uint64_t loadDefaults = 0;
    uint64_t flashUpdates = 0;
    uint64_t writeFailures = 0;    // WriteFile calls that failed
};

// Decides the bytes sent for a request: a value (also empty: silence)
// replaces the board's answer and its faults; std::nullopt leaves the
// request to the board. Called on the simulator's thread for every logged
// frame, bad ones included, without the simulator's lock held.
using Responder = std::function<std::optional<Bytes>(const ReceivedFrame& request)>;

class BoardSim {
public:
    BoardSim();
    ~BoardSim();
    BoardSim(const BoardSim&) = delete;
    BoardSim& operator=(const BoardSim&) = delete;

    // Opens `portPath` (e.g. "\\.\COM15"), sets 115200 8N1 and starts the
    // thread. Stops a running simulator first. false: see LastError().
    // After its pair was killed and restored, Start again: the old handle
    // stays dead. Values, faults and the log are kept across restarts.
    bool Start(const std::string& portPath);
    // Ends the thread and closes the port; pending late replies are dropped.
    void Stop();
    bool Running() const;
    std::string LastError() const;

    // The board's values: SetValue keeps the low 8 bits (16 for the supply
    // voltage); Value gives the offset signed, the others unsigned.
    void SetValue(Setting setting, int value);
    int Value(Setting setting) const;
    void ResetValues();  // the defaults, as load-default does

    // Answer byte of every write reply (default 1). A write is stored, and
    // load-default applied, only when the answer sent is 1.
    void SetWriteAnswer(uint8_t answer);
    // Bytes sent for the identity request, as they are (default
    // DefaultIdentityReply()). Only silence, delay, copies and noise apply
    // to a raw identity reply set here.
    void SetIdentityReply(const Bytes& raw);
    void ResetIdentityReply();
    // F1 03 02 03 "QV47_R07" CRC F2.
    static Bytes DefaultIdentityReply();

    // Applies `fault` to the next `times` answered requests that `match`
    // (times < 0: to all). Rules are tried in the order added; the first
    // that matches and has uses left applies.
    void AddFault(const Fault& fault, int times = 1, const Match& match = Match());
    void ClearFaults();
    void SetRandomFaults(const RandomFaults& config);
    void ClearRandomFaults();
    void SetResponder(Responder responder);  // empty: none

    // Queues bytes for the line; the simulator's thread writes them.
    void SendRaw(const Bytes& bytes);

    std::vector<ReceivedFrame> Frames() const;
    void ClearFrames();
    // Frames() and ClearFrames() in one step: no frame is lost in between.
    std::vector<ReceivedFrame> TakeFrames();
    // true once the log holds at least `count` frames.
    bool WaitForFrames(size_t count, DWORD timeoutMs) const;
    Counters GetCounters() const;

    // Monotonic milliseconds (QueryPerformanceCounter), as in ReceivedFrame.
    static double NowMs();

private:
    struct Rule {
        Fault fault;
        int remaining;
        Match match;
    };
    struct Pending {
        double dueMs;
        uint64_t order;
        Bytes bytes;
        int replies;  // replies it holds, for the counter
    };

    void Run();
    void HandleFrame(const FrameScanner::Frame& frame);
    Fault PickFault(const ReceivedFrame& request);
    Bytes BuildReplyBytes(const ReceivedFrame& request, uint8_t replyType, const Bytes& values,
                          const Fault& fault, bool rawIdentity) const;
    void Schedule(double dueMs, Bytes bytes, int replies);
    void WriteDue();
    void WriteBytes(const Bytes& bytes, int replies);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_frameAdded;
    HANDLE m_port = INVALID_HANDLE_VALUE;
    std::thread m_thread;
    bool m_stop = false;
    bool m_running = false;
    std::string m_lastError;

    int m_values[kSettingCount];
    uint8_t m_writeAnswer = 1;
    Bytes m_identityReply;
    bool m_identityIsDefault = true;
    std::vector<Rule> m_rules;
    bool m_randomOn = false;
    RandomFaults m_random;
    std::mt19937 m_rng;
    Responder m_responder;

    std::vector<Pending> m_pending;
    uint64_t m_pendingOrder = 0;
    std::vector<ReceivedFrame> m_frames;
    Counters m_counters;
    FrameScanner m_scanner;  // the thread's only
};

}  // namespace sim
