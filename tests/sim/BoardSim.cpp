/*
 * Simulates the board's side of a serial link for tests: one thread polls the port, scans incoming
 * bytes into frames, logs each one and answers the requests it recognizes. Each frame is
 * classified against a fixed settings table and three special requests. The reply is built from
 * the stored values, then altered by the first matching fault rule or else by seeded random
 * faults, unless a test responder supplies the bytes itself. Replies wait in a queue keyed by due
 * time, which the same thread flushes before each read, so a delayed reply can be overtaken by
 * prompt ones. One mutex guards all state the tests touch; the scanner belongs to the thread
 * alone.
 */
#include "BoardSim.h"

#include <algorithm>
#include <chrono>

namespace sim {
namespace {

// Indexed by Setting, because Info() reads entry static_cast<int>(setting), so entries must stay
// in enum order. Each group and command pair appears once, so FindSetting(group, command) finds
// exactly one setting; BacklightMode and ControlMode share command 0x0D and differ only in group.
const SettingInfo kSettings[kSettingCount] = {
    {Setting::McuVersion, "mcu", kGroupSystem, 0x01, false, 1, 7},
    {Setting::HwVersion, "hw", kGroupSystem, 0x02, false, 1, 0},
    {Setting::DtpVersion, "dtp", kGroupSystem, 0x03, false, 1, 3},
    {Setting::BlVersion, "bl", kGroupSystem, 0x04, false, 1, 2},
    {Setting::SupplyVoltage, "supply", kGroupSystem, 0x0B, false, 2, 1200},
    {Setting::BacklightMode, "backlight-mode", kGroupSystem, 0x0D, true, 1, 1},
    {Setting::PanelBrightness, "brightness", kGroupSystem, 0x14, true, 1, 7},
    {Setting::AudioVolume, "volume", kGroupSystem, 0x1E, true, 1, 5},
    {Setting::ControlMode, "control-mode", kGroupDisplay, 0x0D, true, 1, 2},
    {Setting::VideoInputSource, "video", kGroupDisplay, 0x02, true, 1, 5},
    {Setting::MuteState, "mute", kGroupDisplay, 0x05, true, 1, 0},
    {Setting::BacklightState, "backlight-state", kGroupDisplay, 0x09, true, 1, 1},
    {Setting::BacklightOffset, "offset", kGroupDisplay, 0x0C, true, 1, 0},
    {Setting::PositionX, "x", kGroupDisplay, 0x0E, true, 1, 128},
    {Setting::PositionY, "y", kGroupDisplay, 0x0F, true, 1, 64},
};

// The identity reply's value bytes: model tag and underscore, then a
// firmware tag that the library ignores.
const Bytes kIdentityValues = {'Q', 'V', '4', '7', '_', 'R', '0', '7'};

// Masks a value to the width it travels in. For example, BacklightOffset -2 becomes 0xFE (254),
// and SupplyVoltage 70000 keeps its low 16 bits as 4464; Value() turns the offset back to signed.
int Raw(Setting setting, int value) {
    return Info(setting).valueBytes == 2 ? (value & 0xFFFF) : (value & 0xFF);
}

enum class RequestKind { None, Identity, Read, Write, LoadDefault, FlashUpdate };

// Classifies a logged frame. The identity, load-default and flash-update requests are tested first
// because none of them is in the settings table. A setting read must carry no value bytes; a write
// needs a writable setting and exactly one value byte. *setting is non-null only for Read and
// Write, and a frame that failed to decode is never a known request.
RequestKind Classify(const ReceivedFrame& r, const SettingInfo** setting) {
    *setting = nullptr;
    if (r.status != DecodeStatus::Ok) return RequestKind::None;
    if (r.group == kGroupIdentity && r.type == kTypeRead && r.command == kCommandIdentity &&
        r.values.empty())
        return RequestKind::Identity;
    if (r.group == kGroupSystem && r.type == kTypeWrite && r.command == kCommandLoadDefault &&
        r.values.empty())
        return RequestKind::LoadDefault;
    if (r.group == kGroupSystem && r.type == kTypeWrite && r.command == kCommandFlashUpdate &&
        r.values == Bytes{0x01})
        return RequestKind::FlashUpdate;
    const SettingInfo* info = FindSetting(r.group, r.command);
    if (!info) return RequestKind::None;
    *setting = info;
    if (r.type == kTypeRead && r.values.empty()) return RequestKind::Read;
    if (r.type == kTypeWrite && info->writable && r.values.size() == 1) return RequestKind::Write;
    *setting = nullptr;
    return RequestKind::None;
}

}  // namespace

// Indexes the table directly with no range check, so Setting::Count is not a valid argument.
const SettingInfo& Info(Setting setting) { return kSettings[static_cast<int>(setting)]; }

// Linear search by exact name; the first match wins.
const SettingInfo* FindSetting(const std::string& name) {
    for (const SettingInfo& s : kSettings)
        if (name == s.name) return &s;
    return nullptr;
}

const SettingInfo* FindSetting(uint8_t group, uint8_t command) {
    for (const SettingInfo& s : kSettings)
        if (s.group == group && s.command == command) return &s;
    return nullptr;
}

Fault Fault::Silent() { Fault f; f.silent = true; return f; }
Fault Fault::Late(int ms) { Fault f; f.delayMs = ms; return f; }
Fault Fault::Twice() { Fault f; f.copies = 2; return f; }
Fault Fault::WrongCount(int valueCount) { Fault f; f.valueCount = valueCount; return f; }
Fault Fault::BadCrc() { Fault f; f.badCrc = true; return f; }
Fault Fault::BadEscape() { Fault f; f.badEscape = true; return f; }
Fault Fault::Noise(Bytes bytes) { Fault f; f.noise = std::move(bytes); return f; }
Fault Fault::Overlong() { Fault f; f.overlong = true; return f; }
Fault Fault::ReadTypeReply() { Fault f; f.readTypeReply = true; return f; }
Fault Fault::Answer(uint8_t answer) { Fault f; f.answer = answer; return f; }

// True only when every field still holds its default; the log uses this to mark a reply that was
// sent properly.
bool Fault::IsNone() const {
    return !silent && delayMs == 0 && copies == 1 && valueCount < 0 && !badCrc && !badEscape &&
           noise.empty() && !overlong && !readTypeReply && answer < 0;
}

std::string Fault::Describe() const {
    std::string s;
    // Adds the separator only once something is already in s, so a single part has no leading
    // comma.
    auto add = [&s](const std::string& part) { s += (s.empty() ? "" : ", ") + part; };
    if (silent) add("silent");
    if (delayMs) add("late " + std::to_string(delayMs) + " ms");
    if (copies != 1) add("copies " + std::to_string(copies));
    if (valueCount >= 0) add("value count " + std::to_string(valueCount));
    if (badCrc) add("bad CRC");
    if (badEscape) add("bad escape");
    if (!noise.empty()) add("noise " + std::to_string(noise.size()) + " bytes");
    if (overlong) add("overlong");
    if (readTypeReply) add("read-type reply");
    if (answer >= 0) add("answer " + std::to_string(answer));
    return s.empty() ? "none" : s;
}

// A negative field matches anything; a field in 0..255 must equal the byte exactly, so
// Match::Request(0x00, 2, 0x14) hits only system-group brightness reads.
bool Match::Matches(uint8_t g, uint8_t t, uint8_t c) const {
    return (group < 0 || group == g) && (type < 0 || type == t) && (command < 0 || command == c);
}

// Values and the identity reply are set only here and by the setters; Start and Stop leave them
// alone, so they persist across restarts.
BoardSim::BoardSim() {
    ResetValues();
    m_identityReply = DefaultIdentityReply();
}

BoardSim::~BoardSim() { Stop(); }

double BoardSim::NowMs() {
    // The counter frequency is read once, in a function-local static that C++ initializes once
    // even across threads; each call then divides the counter by ticks per millisecond.
    static const double s_ticksPerMs = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart) / 1000.0;
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) / s_ticksPerMs;
}

Bytes BoardSim::DefaultIdentityReply() {
    return MakeFrame(kGroupIdentity, kTypeRead, kCommandIdentity, kIdentityValues);
}

// Stops any earlier session first, so its thread and handle are gone before the port is reopened.
// The lock is taken after CreateFileA, so a slow open does not block other callers. On any failure
// the new handle is closed, LastError gives the reason, and the simulator stays stopped.
bool BoardSim::Start(const std::string& portPath) {
    Stop();
    HANDLE h = CreateFileA(portPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (h == INVALID_HANDLE_VALUE) {
        m_lastError = "cannot open " + portPath + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    DCB dcb = {};
    dcb.DCBlength = sizeof(dcb);
    COMMTIMEOUTS timeouts = {};
    // Reads return at once with what is there; the thread polls, so that it
    // can write between reads (Wine waits out a read's total time-out even
    // when bytes have come).
    timeouts.ReadIntervalTimeout = MAXDWORD;
    // Bounds each write to about a second, so a stalled line cannot hold the thread, and with it
    // Stop, for long.
    timeouts.WriteTotalTimeoutConstant = 1000;
    bool ok = GetCommState(h, &dcb);
    if (ok) {
        dcb.BaudRate = 115200;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = TRUE;
        dcb.fParity = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
        ok = SetCommState(h, &dcb) && SetCommTimeouts(h, &timeouts);
    }
    if (!ok) {
        m_lastError = "cannot set up " + portPath + " (error " + std::to_string(GetLastError()) + ")";
        CloseHandle(h);
        return false;
    }
    // Drops bytes left over from an earlier user of the port so they are not scanned as a request.
    PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    m_port = h;
    m_stop = false;
    m_running = true;
    // A fresh scanner, so half a frame from a previous session cannot merge with the first new
    // one.
    m_scanner = FrameScanner();
    m_lastError.clear();
    // The thread starts last, after m_port and m_stop are set under the lock that it also takes to
    // read them.
    m_thread = std::thread(&BoardSim::Run, this);
    return true;
}

// The stop flag is set under the lock, but the join happens outside it: Run takes the same lock on
// every pass and would never see the flag otherwise. The handle is closed only after the join, so
// the thread never uses a closed handle. Pending replies are dropped; values, rules and the log
// are kept. When nothing is running, this just resets the port state.
void BoardSim::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    if (m_thread.joinable()) m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_port != INVALID_HANDLE_VALUE) CloseHandle(m_port);
    m_port = INVALID_HANDLE_VALUE;
    m_pending.clear();
    m_running = false;
}

bool BoardSim::Running() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

std::string BoardSim::LastError() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastError;
}

void BoardSim::SetValue(Setting setting, int value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values[static_cast<int>(setting)] = Raw(setting, value);
}

int BoardSim::Value(Setting setting) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const int raw = m_values[static_cast<int>(setting)];
    // Only the offset is read back as signed, so a stored 0xFE yields -2 while PositionX 240 stays
    // 240.
    return setting == Setting::BacklightOffset ? static_cast<int8_t>(raw) : raw;
}

void BoardSim::ResetValues() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const SettingInfo& s : kSettings)
        m_values[static_cast<int>(s.setting)] = Raw(s.setting, s.defaultValue);
}

void BoardSim::SetWriteAnswer(uint8_t answer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writeAnswer = answer;
}

void BoardSim::SetIdentityReply(const Bytes& raw) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_identityReply = raw;
    m_identityIsDefault = false;
}

void BoardSim::ResetIdentityReply() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_identityReply = DefaultIdentityReply();
    m_identityIsDefault = true;
}

void BoardSim::AddFault(const Fault& fault, int times, const Match& match) {
    // A zero count adds no rule; a negative count makes a rule that PickFault never removes.
    if (times == 0) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rules.push_back({fault, times, match});
}

void BoardSim::ClearFaults() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rules.clear();
}

void BoardSim::SetRandomFaults(const RandomFaults& config) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_random = config;
    // Reseeding here lets the same RandomFaults config reproduce the same fault sequence.
    m_rng.seed(config.seed);
    m_randomOn = true;
}

void BoardSim::ClearRandomFaults() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_randomOn = false;
}

void BoardSim::SetResponder(Responder responder) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_responder = std::move(responder);
}

void BoardSim::SendRaw(const Bytes& bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Scheduled as due now with zero replies, so it goes out on the thread's next pass and does
    // not count in repliesSent.
    Schedule(NowMs(), bytes, 0);
}

std::vector<ReceivedFrame> BoardSim::Frames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

void BoardSim::ClearFrames() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.clear();
}

std::vector<ReceivedFrame> BoardSim::TakeFrames() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<ReceivedFrame> frames;
    frames.swap(m_frames);
    return frames;
}

bool BoardSim::WaitForFrames(size_t count, DWORD timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate form returns at once if enough frames are already logged and ignores spurious
    // wake-ups; HandleFrame notifies after each append.
    return m_frameAdded.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return m_frames.size() >= count; });
}

Counters BoardSim::GetCounters() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counters;
}

// Each pass checks the stop flag, flushes due replies, then polls. With Start's time-outs,
// ReadFile returns at once, so an idle pass sleeps 1 ms instead of blocking. A failed read, as on
// a dead port, is treated like an idle one, so the loop runs on until Stop.
void BoardSim::Run() {
    uint8_t buffer[512];
    for (;;) {
        HANDLE port;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop) return;
            port = m_port;
        }
        WriteDue();
        DWORD read = 0;
        if (!ReadFile(port, buffer, sizeof(buffer), &read, nullptr)) read = 0;
        if (read == 0) {
            Sleep(1);
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_counters.bytesReceived += read;
        }
        // The scanner is fed outside the lock because only this thread uses it; HandleFrame takes
        // the lock itself.
        for (DWORD i = 0; i < read; ++i) {
            FrameScanner::Frame frame;
            if (m_scanner.Feed(buffer[i], &frame)) HandleFrame(frame);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        // Copied as totals rather than added, so after a restart these counters follow the new
        // scanner.
        m_counters.skippedBytes = m_scanner.SkippedBytes();
        m_counters.restartedFrames = m_scanner.RestartedFrames();
    }
}

// Turns one scanned frame into a log entry and, for a known request, a scheduled reply; an
// overlong frame is not decoded at all. The responder is copied under the lock and called without
// it, so it may call BoardSim methods, which take the non-recursive mutex. Everything after that
// runs under the lock, so counters, values and the log change together as test threads see them.
void BoardSim::HandleFrame(const FrameScanner::Frame& frame) {
    ReceivedFrame r;
    r.timeMs = NowMs();
    r.wire = frame.wire;
    if (frame.overlong) {
        r.status = DecodeStatus::Overlong;
    } else {
        Decoded d = DecodeCollected(frame.collected);
        r.status = d.status;
        r.payload = d.payload;
        r.group = d.group;
        r.type = d.type;
        r.command = d.command;
        r.values = d.values;
    }
    const SettingInfo* setting = nullptr;
    const RequestKind kind = Classify(r, &setting);
    r.known = kind != RequestKind::None;

    Responder responder;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        responder = m_responder;
    }
    std::optional<Bytes> custom;
    if (responder) custom = responder(r);

    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_counters.framesReceived;
    if (r.status != DecodeStatus::Ok) ++m_counters.badFrames;
    else if (!r.known) ++m_counters.unknownRequests;

    // A responder's bytes bypass the board: no rule is used up, no value is stored, and an empty
    // result means silence. A non-empty result counts as one reply.
    if (custom) {
        r.byResponder = true;
        r.answered = !custom->empty();
        if (r.answered) Schedule(r.timeMs, *custom, 1);
    } else if (r.known) {
        // Only known requests reach PickFault, so bad or unknown frames neither use up a rule nor
        // draw random numbers.
        const Fault fault = PickFault(r);
        // A fault's own answer overrides the configured one for this reply only.
        const uint8_t answer = fault.answer >= 0 ? static_cast<uint8_t>(fault.answer) : m_writeAnswer;
        uint8_t replyType = r.type;
        Bytes values;
        bool rawIdentity = false;
        switch (kind) {
            case RequestKind::Identity:
                rawIdentity = !m_identityIsDefault;
                values = kIdentityValues;
                break;
            case RequestKind::Read:
            case RequestKind::Write: {
                const int slot = static_cast<int>(setting->setting);
                if (kind == RequestKind::Write) {
                    // The value changes only for answer 1, so SetWriteAnswer(0) lets a test check
                    // that a refused write leaves the value untouched.
                    if (answer == 1) m_values[slot] = r.values[0];
                    values = {answer};
                }
                // A read, or a write with readTypeReply, replies with the stored value, taken
                // after any store above. For example, a brightness write of 4 with answer 1 stores
                // 4 and the read-type reply carries 04; a supply read of 1200 (0x04B0) sends B0
                // 04, low byte first.
                if (kind == RequestKind::Read || fault.readTypeReply) {
                    const int v = m_values[slot];
                    values = {static_cast<uint8_t>(v & 0xFF)};
                    if (setting->valueBytes == 2) values.push_back(static_cast<uint8_t>(v >> 8));
                }
                break;
            }
            case RequestKind::LoadDefault:
                // Counted whatever the answer, but the defaults are restored only for answer 1, as
                // with writes.
                ++m_counters.loadDefaults;
                if (answer == 1)
                    for (const SettingInfo& s : kSettings)
                        m_values[static_cast<int>(s.setting)] = Raw(s.setting, s.defaultValue);
                values = {answer};
                break;
            case RequestKind::FlashUpdate:
                ++m_counters.flashUpdates;
                values = {answer};
                break;
            case RequestKind::None:
                break;
        }
        // Only a write's reply type changes; a read already replies with type 2.
        if (fault.readTypeReply && r.type == kTypeWrite) replyType = kTypeRead;
        r.fault = fault;
        r.answered = !fault.silent;
        // The delay counts from when the end byte was read, not from now. The copies count feeds
        // repliesSent, and std::max turns a copies value below 1 into one reply.
        if (r.answered)
            Schedule(r.timeMs + fault.delayMs, BuildReplyBytes(r, replyType, values, fault, rawIdentity),
                     std::max(1, fault.copies));
    }
    m_frames.push_back(std::move(r));
    m_frameAdded.notify_all();
}

// Rules are tried in insertion order, and the first whose match fits is used. A counted rule is
// erased when its last use is taken, and the function returns at once, so the erased iterator is
// never touched again. Rules consume no random draws.
Fault BoardSim::PickFault(const ReceivedFrame& request) {
    for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
        if (!it->match.Matches(request.group, request.type, request.command)) continue;
        Fault fault = it->fault;
        if (it->remaining > 0 && --it->remaining == 0) m_rules.erase(it);
        return fault;
    }
    Fault fault;
    if (!m_randomOn) return fault;
    // The same count of draws for every request, so that a seed gives the
    // same faults for the same sequence of requests.
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double silent = u(m_rng), noise = u(m_rng), crc = u(m_rng), count = u(m_rng),
                 late = u(m_rng);
    // One 32-bit word feeds three choices from separate bits: the low 8 bits give the third noise
    // byte, bit 8 chooses a count one above or one below the right one, and bits 9 and up choose
    // the delay.
    const uint32_t extra = m_rng();
    // Silence returns before any other field is set, so a silent fault never carries noise, CRC,
    // count or delay.
    if (silent < m_random.silent) {
        fault.silent = true;
        return fault;
    }
    if (noise < m_random.noise) fault.noise = {0x55, 0x00, static_cast<uint8_t>(extra & 0xFF), 0xF2};
    // Noise must not hold a start byte, or the frame would lose its head.
    if (!fault.noise.empty() && fault.noise[2] == kStart) fault.noise[2] = 0x00;
    if (crc < m_random.badCrc) fault.badCrc = true;
    if (count < m_random.wrongCount) {
        const SettingInfo* info = FindSetting(request.group, request.command);
        // The right count is the setting's width for a read and 1 otherwise. So a wrong count for
        // a supply read becomes 1 or 3, and for an MCU read or any write, 0 or 2.
        const int right = (request.type == kTypeRead && info) ? info->valueBytes : 1;
        fault.valueCount = (extra & 0x100) ? right + 1 : right - 1;
    }
    if (late < m_random.late) {
        // The delay is uniform over lateMinMs..lateMaxMs inclusive: with 10 and 40 the span is 30,
        // and (extra >> 9) % 31 adds 0..30. A max below the min gives a span of 0 and exactly the
        // min delay.
        const int span = std::max(0, m_random.lateMaxMs - m_random.lateMinMs);
        fault.delayMs = m_random.lateMinMs + static_cast<int>((extra >> 9) % (span + 1));
    }
    return fault;
}

// A custom identity reply is sent as stored, so only noise and copies apply to it. Otherwise the
// payload is group, reply type, command, values and a CRC over those, which is then encoded and
// damaged as the fault asks. Each copy repeats the noise as well as the frame.
Bytes BoardSim::BuildReplyBytes(const ReceivedFrame& request, uint8_t replyType,
                                const Bytes& values, const Fault& fault, bool rawIdentity) const {
    Bytes frame;
    if (rawIdentity) {
        frame = m_identityReply;
    } else {
        Bytes payload = {request.group, replyType, request.command};
        Bytes v = values;
        // resize truncates or pads with 00: an MCU read with WrongCount(2) sends 07 00, and with
        // WrongCount(0) it sends no values.
        if (fault.valueCount >= 0) v.resize(static_cast<size_t>(fault.valueCount), 0x00);
        payload.insert(payload.end(), v.begin(), v.end());
        uint8_t crc = Crc8(payload);
        // Flipping the lowest bit after computing the CRC makes it wrong for any payload.
        if (fault.badCrc) crc ^= 0x01;
        payload.push_back(crc);
        frame = EncodeFrame(payload);
        // Inserted after encoding, just before the final byte, so the escape pair reaches the wire
        // as written instead of being escaped again.
        if (fault.badEscape) frame.insert(frame.end() - 1, {kEscape, 0x07});
        // The filler goes right after the first byte, so the receiver sees a start byte followed
        // by more than kMaxCollected bytes before the end.
        if (fault.overlong) frame.insert(frame.begin() + 1, kMaxCollected + 1, 0x55);
    }
    Bytes once = fault.noise;
    once.insert(once.end(), frame.begin(), frame.end());
    Bytes out;
    for (int i = 0; i < std::max(1, fault.copies); ++i) out.insert(out.end(), once.begin(), once.end());
    return out;
}

// Callers hold m_mutex. The rising order number breaks ties between equal due times.
void BoardSim::Schedule(double dueMs, Bytes bytes, int replies) {
    m_pending.push_back({dueMs, ++m_pendingOrder, std::move(bytes), replies});
}

// Due items are moved out under the lock and written outside it, so a slow WriteFile does not
// block test threads. stable_partition keeps the not-yet-due items at the front in their order.
// The due ones are sorted by due time, then queue order, so within one batch the bytes leave in
// the order they fell due.
void BoardSim::WriteDue() {
    std::vector<Pending> due;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pending.empty()) return;
        const double now = NowMs();
        auto split = std::stable_partition(m_pending.begin(), m_pending.end(),
                                           [now](const Pending& p) { return p.dueMs > now; });
        due.assign(std::make_move_iterator(split), std::make_move_iterator(m_pending.end()));
        m_pending.erase(split, m_pending.end());
    }
    std::sort(due.begin(), due.end(), [](const Pending& a, const Pending& b) {
        return a.dueMs != b.dueMs ? a.dueMs < b.dueMs : a.order < b.order;
    });
    for (const Pending& p : due) WriteBytes(p.bytes, p.replies);
}

// The handle is read under the lock and used without it; Stop closes it only after joining this
// thread.
void BoardSim::WriteBytes(const Bytes& bytes, int replies) {
    HANDLE port;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        port = m_port;
    }
    // Wine reports 0 bytes written on a serial port although they arrive, so
    // only the call's result counts.
    DWORD written = 0;
    const BOOL ok = WriteFile(port, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only a failed call counts as a write failure; bytes and replies are counted as requested,
    // not as reported written.
    if (!ok) {
        ++m_counters.writeFailures;
        return;
    }
    m_counters.bytesSent += bytes.size();
    m_counters.repliesSent += replies;
}

}  // namespace sim
