// The identity handshake, QVL_Connect, QVL_Connect_org and QVL_Disconnect
// against simulated boards on the rig's ports, with adapter entries made in
// the registry. White-box: links quorvel_core and looks at its port and
// reader after each call.
#include "AdapterRegistry.h"
#include "BoardSim.h"
#include "IatPatch.h"
#include "Connection.h"
#include "PortFixture.h"
#include "RigControl.h"
#include "RigPorts.h"
#include "SerialPort.h"

#include "Quorvel.h"

#include <process.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>

namespace {

using sim::Bytes;

const std::string kDesc = rig::kProlificDescription;
const Bytes kIdentityRequest = {0xF1, 0x03, 0x02, 0x03, 0xD2, 0xF2};

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes Text(const char* s)
{
    return Bytes(s, s + std::char_traits<char>::length(s));
}

double NowMs()
{
    return sim::BoardSim::NowMs();
}

// The identity requests among the frames that a board received.
int IdentityRequests(const sim::BoardSim& board)
{
    int n = 0;
    for (const sim::ReceivedFrame& f : board.Frames())
        if (f.wire == kIdentityRequest)
            ++n;
    return n;
}

HANDLE DuplicateOf(HANDLE h)
{
    HANDLE dup = nullptr;
    ::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &dup, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
    return dup;
}

bool ThreadEnded(HANDLE dup)
{
    const bool ended = dup != nullptr && ::WaitForSingleObject(dup, 0) == WAIT_OBJECT_0;
    if (dup != nullptr)
        ::CloseHandle(dup);
    return ended;
}

class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dlltest::ResetLibraryPort();
        ASSERT_TRUE(rig::RemoveAllAdapters());
    }
    void TearDown() override
    {
        QVL_Disconnect();
        dlltest::ResetLibraryPort();
        m_adapters.RemoveAll();
        m_board5.Stop();
        m_board6.Stop();
        m_board9.Stop();
    }

    void StartBoard(sim::BoardSim& board, const rig::PortPair& pair)
    {
        ASSERT_TRUE(board.Start(pair.simulatorPath)) << board.LastError();
    }

    static void ExpectConnected()
    {
        EXPECT_NE(g_hComPort, INVALID_HANDLE_VALUE);
        ASSERT_NE(g_hReaderThread, nullptr);
        EXPECT_EQ(g_bReaderRunning.load(), 1);
        EXPECT_EQ(::GetThreadPriority(g_hReaderThread), THREAD_PRIORITY_TIME_CRITICAL);
        EXPECT_EQ(::WaitForSingleObject(g_hReaderThread, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    }
    static void ExpectDisconnected()
    {
        EXPECT_EQ(g_hComPort, INVALID_HANDLE_VALUE);
        EXPECT_EQ(g_hReaderThread, nullptr);
        EXPECT_EQ(g_bReaderRunning.load(), 0);
    }
    // A request goes out on the connected port and `board` answers it.
    static void ExpectBoardAnswers(sim::BoardSim& board, int mcuVersion)
    {
        board.SetValue(sim::Setting::McuVersion, mcuVersion);
        int v = -1;
        EXPECT_EQ(QVL_GetMCUVersion(&v), QVL_OK);
        EXPECT_EQ(v, mcuVersion);
    }

    rig::AdapterScope m_adapters;
    sim::BoardSim m_board5, m_board6, m_board9;
};

// Stands in for WriteFile in this program's import table. The library's
// writes to its port fail while `failures` lasts (-1: all of them); every
// other write, such as the simulated boards', goes through. The port of
// the first failed write is watched, to see that it gets closed.
struct FailingWrites {
    int failures = 0;
    int failed = 0;
    std::unique_ptr<dlltest::HandleWatch> port;
};
FailingWrites g_writes;
decltype(&::WriteFile) g_writeFile;

BOOL WINAPI LibraryWriteFails(HANDLE h, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED ov)
{
    if (h != g_hComPort || g_writes.failures == 0)
        return g_writeFile(h, data, size, written, ov);
    if (g_writes.failures > 0)
        --g_writes.failures;
    if (++g_writes.failed == 1)
        g_writes.port = std::make_unique<dlltest::HandleWatch>(h);
    if (written)
        *written = 0;
    ::SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
}

// Makes the library's next `failures` port writes fail for one scope.
class WriteFailures {
public:
    explicit WriteFailures(int failures)
        : m_patch(::GetModuleHandleA(nullptr), "WriteFile", reinterpret_cast<void*>(LibraryWriteFails))
    {
        g_writeFile = m_patch.Original<decltype(g_writeFile)>();
        g_writes = FailingWrites();
        g_writes.failures = failures;
    }
    bool Installed() const { return m_patch.Installed(); }

private:
    dlltest::IatPatch m_patch;
};

// ---- the handshake -----------------------------------------------------

class HandshakeTest : public ConnectionTest {
protected:
    // Opens COM5, runs the handshake against `reply` and closes the port.
    int Handshake(const Bytes& reply, double* elapsedMs = nullptr)
    {
        m_board5.SetIdentityReply(reply);
        m_board5.ClearFrames();
        EXPECT_EQ(OpenComPort(CString(rig::kCom5.libraryName)), 1);
        const double start = NowMs();
        const int result = CheckDeviceIdentity();
        if (elapsedMs)
            *elapsedMs = NowMs() - start;
        dlltest::ResetLibraryPort();
        return result;
    }
};

TEST_F(HandshakeTest, RepliesThatBeginWithTheIdentityAreAccepted)
{
    Bytes wrongCrc = sim::BoardSim::DefaultIdentityReply();
    wrongCrc[wrongCrc.size() - 2] ^= 0x01;
    const Bytes head = {0xF1, 0x03, 0x02, 0x03, 'Q', 'V', '4', '7', '_'};
    struct Case {
        const char* what;
        Bytes reply;
    } const cases[] = {
        {"the board's own reply", sim::BoardSim::DefaultIdentityReply()},
        {"more bytes after the identity, no CRC", Concat({head, Text("R07 and more text"), {0xF2}})},
        {"wrong CRC", wrongCrc},
        {"escaped bytes after the identity", Concat({head, {0xF0, 0x01, 0xF0, 0x02, 0xF0, 0x07, 0xF2}})},
        {"nothing after the identity", Concat({head, {0xF2}})},
        {"line noise first", Concat({{0x55, 0x00, 0xF2, 0xF0, 0xAA}, sim::BoardSim::DefaultIdentityReply()})},
        // The 33rd byte after F1 is dropped unseen, even an end byte; the
        // hunt starts again and finds the next frame in the window.
        {"32 bytes without F2, then F2, then the identity",
         Concat({{0xF1}, Bytes(32, 'A'), {0xF2}, sim::BoardSim::DefaultIdentityReply()})},
    };
    StartBoard(m_board5, rig::kCom5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Handshake(c.reply), 1);
    }
    EXPECT_EQ(m_board5.Frames().size(), 1u);
    EXPECT_EQ(IdentityRequests(m_board5), 1) << "the request is F1 03 02 03 D2 F2";
}

TEST_F(HandshakeTest, TheFirstFrameThatIsNotTheIdentityIsRefused)
{
    const Bytes identity = sim::BoardSim::DefaultIdentityReply();
    struct Case {
        const char* what;
        Bytes reply;
    } const cases[] = {
        {"F1 03 02 03 F2", {0xF1, 0x03, 0x02, 0x03, 0xF2}},
        {"identity one byte short", {0xF1, 0x03, 0x02, 0x03, 'Q', 'V', '4', '7', 0xF2}},
        {"another model", sim::MakeFrame(0x03, 0x02, 0x03, Text("QV48_R07"))},
        {"lower case", sim::MakeFrame(0x03, 0x02, 0x03, Text("qv47_R07"))},
        {"another frame first", Concat({sim::MakeFrame(0x00, 2, 0x01, {0x05}), identity})},
        {"end byte as the 32nd byte, identity after",
         Concat({{0xF1}, Bytes(31, 'A'), {0xF2}, identity})},
        // The 33rd byte is dropped unseen also when it is the identity's F1.
        {"32 bytes without F2, then the identity", Concat({{0xF1}, Bytes(32, 'A'), identity})},
        // A second F1 is stored, not taken as a new start.
        {"a start byte inside the identity",
         Concat({{0xF1, 0x03, 0xF1}, Bytes(identity.begin() + 1, identity.end())})},
    };
    StartBoard(m_board5, rig::kCom5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Handshake(c.reply), 0);
    }
}

TEST_F(HandshakeTest, TheWindowIsAboutOneSecondFromTheWrite)
{
    StartBoard(m_board5, rig::kCom5);
    const Bytes identity = sim::BoardSim::DefaultIdentityReply();
    double ms = 0;

    m_board5.AddFault(sim::Fault::Late(300), 1);
    EXPECT_EQ(Handshake(identity, &ms), 1) << "a reply 300 ms late";

    // Past the first one-byte read (about 600 ms), still inside the window.
    m_board5.AddFault(sim::Fault::Late(800), 1);
    EXPECT_EQ(Handshake(identity, &ms), 1) << "a reply 800 ms late";

    m_board5.AddFault(sim::Fault::Silent(), 1);
    EXPECT_EQ(Handshake(identity, &ms), 0) << "a silent board";
    EXPECT_GT(ms, 900.0);
    EXPECT_LT(ms, 2500.0);

    // A reply that comes after the handshake has given up must be out of
    // the way before the next one: the next open purges it.
    auto letTheLateReplyGoBy = [this]() {
        const uint64_t sent = m_board5.GetCounters().repliesSent;
        for (int i = 0; i < 300 && m_board5.GetCounters().repliesSent == sent; ++i)
            ::Sleep(10);
    };

    m_board5.AddFault(sim::Fault::Late(2500), 1);
    EXPECT_EQ(Handshake(identity, &ms), 0) << "a reply after the window";
    EXPECT_GT(ms, 900.0);
    EXPECT_LT(ms, 2400.0);
    letTheLateReplyGoBy();

    // The window is tested between reads of up to 600 ms: the second read
    // ends at about 1200 ms, past the window, and no third one starts.
    m_board5.AddFault(sim::Fault::Late(1300), 1);
    EXPECT_EQ(Handshake(identity, &ms), 0) << "a reply 1300 ms late";
    letTheLateReplyGoBy();
}

TEST_F(HandshakeTest, NoPortGivesMinusOne)
{
    EXPECT_EQ(CheckDeviceIdentity(), QVL_ERR_NO_PORT);
}

TEST_F(HandshakeTest, AFailedWriteGivesMinusTwoAtOnce)
{
    StartBoard(m_board5, rig::kCom5);
    double ms = 0;
    int result = 0;
    {
        WriteFailures failing(1);
        ASSERT_TRUE(failing.Installed());
        result = Handshake(sim::BoardSim::DefaultIdentityReply(), &ms);
    }
    EXPECT_EQ(result, QVL_ERR_WRITE);
    EXPECT_EQ(g_writes.failed, 1);
    EXPECT_LT(ms, 500.0) << "no reply was waited for";
    EXPECT_TRUE(m_board5.Frames().empty());
}

unsigned __stdcall RunHandshake(void* result)
{
    *static_cast<int*>(result) = CheckDeviceIdentity();
    return 0;
}

TEST_F(HandshakeTest, TheHandshakeHoldsTheRequestLock)
{
    ASSERT_EQ(OpenComPort(CString(rig::kCom5.libraryName)), 1);  // nothing answers
    int result = -99;
    HANDLE t = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, RunHandshake, &result, 0, nullptr));
    ASSERT_NE(t, nullptr);
    ::Sleep(300);
    const BOOL entered = ::TryEnterCriticalSection(g_csRequest.Native());
    if (entered)
        ::LeaveCriticalSection(g_csRequest.Native());
    EXPECT_FALSE(entered) << "the lock was free during the handshake";
    EXPECT_EQ(::WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    ::CloseHandle(t);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(::TryEnterCriticalSection(g_csRequest.Native()));
    ::LeaveCriticalSection(g_csRequest.Native());
}

// ---- QVL_Connect -------------------------------------------------------

TEST_F(ConnectionTest, ConnectToTheListedBoardStartsATimeCriticalReader)
{
    StartBoard(m_board5, rig::kCom5);
    ASSERT_TRUE(m_adapters.Add("1", kDesc, rig::kCom5.libraryName));
    EXPECT_EQ(QVL_Connect(), QVL_OK);
    ExpectConnected();
    EXPECT_EQ(IdentityRequests(m_board5), 1);
    ExpectBoardAnswers(m_board5, 42);
}

TEST_F(ConnectionTest, NoAdapterListedGivesNoPortAndKeepsAConnection)
{
    EXPECT_EQ(QVL_Connect(), QVL_ERR_NO_PORT);
    ExpectDisconnected();

    StartBoard(m_board5, rig::kCom5);
    ASSERT_TRUE(m_adapters.Add("1", kDesc, rig::kCom5.libraryName));
    ASSERT_EQ(QVL_Connect(), QVL_OK);
    const HANDLE port = g_hComPort;
    const HANDLE reader = g_hReaderThread;

    m_adapters.RemoveAll();
    ASSERT_TRUE(m_adapters.Add("1", "Communications Port", rig::kCom6.libraryName));
    const double start = NowMs();
    EXPECT_EQ(QVL_Connect(), QVL_ERR_NO_PORT);
    EXPECT_LT(NowMs() - start, 500.0) << "returns at once";
    EXPECT_EQ(g_hComPort, port);
    EXPECT_EQ(g_hReaderThread, reader);
    ExpectConnected();
    ExpectBoardAnswers(m_board5, 43);
}

// Candidates are tried in list order; one that does not open costs no
// window, one whose board is silent costs a whole window.
TEST_F(ConnectionTest, TheBoardIsFoundOnALaterListedPort)
{
    StartBoard(m_board5, rig::kCom5);
    StartBoard(m_board6, rig::kCom6);
    m_board6.AddFault(sim::Fault::Silent(), -1);

    {
        SCOPED_TRACE("first port does not open");
        ASSERT_TRUE(m_adapters.Add("1", kDesc, rig::kUnmappedPort));
        ASSERT_TRUE(m_adapters.Add("2", kDesc, rig::kCom5.libraryName));
        const double start = NowMs();
        EXPECT_EQ(QVL_Connect(), QVL_OK);
        EXPECT_LT(NowMs() - start, 900.0);
        ExpectConnected();
        ExpectBoardAnswers(m_board5, 44);
        EXPECT_EQ(QVL_Disconnect(), QVL_OK);
    }
    m_adapters.RemoveAll();
    m_board5.ClearFrames();
    {
        SCOPED_TRACE("first port's board is silent");
        ASSERT_TRUE(m_adapters.Add("1", kDesc, rig::kCom6.libraryName));
        ASSERT_TRUE(m_adapters.Add("2", kDesc, rig::kCom5.libraryName));
        const double start = NowMs();
        EXPECT_EQ(QVL_Connect(), QVL_OK);
        EXPECT_GT(NowMs() - start, 900.0);
        ExpectConnected();
        EXPECT_EQ(IdentityRequests(m_board6), 1);
        EXPECT_EQ(IdentityRequests(m_board5), 1);
        ExpectBoardAnswers(m_board5, 45);
        EXPECT_EQ(m_board6.Frames().size(), 1u) << "the request went to the second port";
    }
}

TEST_F(ConnectionTest, NoListedPortAnsweringLeavesNoPortAndNoReader)
{
    StartBoard(m_board5, rig::kCom5);
    StartBoard(m_board6, rig::kCom6);
    m_board5.SetIdentityReply({0xF1, 0x03, 0x02, 0x03, 0xF2});
    m_board6.AddFault(sim::Fault::Silent(), -1);
    ASSERT_TRUE(m_adapters.Add("1", kDesc, rig::kCom5.libraryName));
    ASSERT_TRUE(m_adapters.Add("2", kDesc, rig::kCom6.libraryName));
    ASSERT_TRUE(m_adapters.Add("3", kDesc, rig::kUnmappedPort));
    EXPECT_EQ(QVL_Connect(), QVL_FAILED);
    ExpectDisconnected();
    EXPECT_EQ(IdentityRequests(m_board5), 1);
    EXPECT_EQ(IdentityRequests(m_board6), 1);
    EXPECT_EQ(QVL_Disconnect(), QVL_ERR_NO_PORT);
}

// A candidate whose handshake cannot be written costs no window: its port
// is closed and the next candidate is tried.
TEST_F(ConnectionTest, AFailedHandshakeWriteClosesThatPortAndGoesOn)
{
    StartBoard(m_board5, rig::kCom5);
    StartBoard(m_board6, rig::kCom6);
    {
        SCOPED_TRACE("first of two candidates");
        ASSERT_TRUE(m_adapters.Add("1", kDesc, rig::kCom5.libraryName));
        ASSERT_TRUE(m_adapters.Add("2", kDesc, rig::kCom6.libraryName));
        int result = 0;
        double ms = 0;
        {
            WriteFailures failing(1);
            ASSERT_TRUE(failing.Installed());
            const double start = NowMs();
            result = QVL_Connect();
            ms = NowMs() - start;
        }
        EXPECT_EQ(result, QVL_OK);
        EXPECT_LT(ms, 900.0);
        ASSERT_EQ(g_writes.failed, 1);
        EXPECT_FALSE(g_writes.port->StillOpen());
        ExpectConnected();
        EXPECT_TRUE(m_board5.Frames().empty());
        EXPECT_EQ(IdentityRequests(m_board6), 1);
        ExpectBoardAnswers(m_board6, 48);
    }
    m_adapters.RemoveAll();
    {
        SCOPED_TRACE("the only candidate");
        ASSERT_TRUE(m_adapters.Add("1", kDesc, rig::kCom5.libraryName));
        int result = 0;
        {
            WriteFailures failing(-1);
            ASSERT_TRUE(failing.Installed());
            result = QVL_Connect();
        }
        EXPECT_EQ(result, QVL_FAILED);
        ASSERT_EQ(g_writes.failed, 1);
        EXPECT_FALSE(g_writes.port->StillOpen());
        ExpectDisconnected();
        EXPECT_TRUE(m_board5.Frames().empty());
    }
    g_writes.port.reset();
}

// A "PortName" of no bytes is listed as the empty name, which does not
// open: the reader of the connection before is stopped and the result is
// 0, not the -1 of a list with nothing on it.
TEST_F(ConnectionTest, OnlyAnEmptyPortNameListedGivesZeroAndStopsTheReader)
{
    StartBoard(m_board5, rig::kCom5);
    ASSERT_TRUE(m_adapters.Add("1", kDesc, rig::kCom5.libraryName));
    ASSERT_EQ(QVL_Connect(), QVL_OK);
    dlltest::HandleWatch oldPort(g_hComPort);
    HANDLE oldReader = DuplicateOf(g_hReaderThread);

    ASSERT_TRUE(m_adapters.Remove("1"));
    ASSERT_TRUE(m_adapters.AddRaw("1", kDesc.c_str(), "", 0, REG_SZ));
    EXPECT_EQ(QVL_Connect(), QVL_FAILED);
    EXPECT_TRUE(ThreadEnded(oldReader));
    EXPECT_FALSE(oldPort.StillOpen());
    ExpectDisconnected();
    EXPECT_EQ(IdentityRequests(m_board5), 1) << "only the first connect's";
}

TEST_F(ConnectionTest, ConnectingWhileConnectedReplacesTheConnection)
{
    StartBoard(m_board5, rig::kCom5);
    StartBoard(m_board6, rig::kCom6);
    ASSERT_TRUE(m_adapters.Add("1", kDesc, rig::kCom5.libraryName));
    ASSERT_EQ(QVL_Connect(), QVL_OK);
    {
        SCOPED_TRACE("to another board");
        dlltest::HandleWatch oldPort(g_hComPort);
        HANDLE oldReader = DuplicateOf(g_hReaderThread);
        ASSERT_TRUE(m_adapters.Remove("1"));
        ASSERT_TRUE(m_adapters.Add("2", kDesc, rig::kCom6.libraryName));
        EXPECT_EQ(QVL_Connect(), QVL_OK);
        EXPECT_TRUE(ThreadEnded(oldReader));
        EXPECT_FALSE(oldPort.StillOpen());
        ExpectConnected();
        ExpectBoardAnswers(m_board6, 46);
    }
    {
        SCOPED_TRACE("to nothing that answers");
        dlltest::HandleWatch oldPort(g_hComPort);
        HANDLE oldReader = DuplicateOf(g_hReaderThread);
        m_board6.AddFault(sim::Fault::Silent(), -1);
        EXPECT_EQ(QVL_Connect(), QVL_FAILED);
        EXPECT_TRUE(ThreadEnded(oldReader));
        EXPECT_FALSE(oldPort.StillOpen());
        ExpectDisconnected();
    }
}

// ---- QVL_Connect_org and QVL_Disconnect --------------------------------

TEST_F(ConnectionTest, ConnectOrgTakesCom9WithoutAnyExchange)
{
    StartBoard(m_board9, rig::kCom9);
    EXPECT_EQ(QVL_Connect_org(), QVL_OK);
    ExpectConnected();
    ::Sleep(300);
    EXPECT_TRUE(m_board9.Frames().empty()) << "something was sent on connecting";
    ExpectBoardAnswers(m_board9, 47);

    // Again while connected: the old reader is stopped first.
    HANDLE oldReader = DuplicateOf(g_hReaderThread);
    EXPECT_EQ(QVL_Connect_org(), QVL_OK);
    EXPECT_TRUE(ThreadEnded(oldReader));
    ExpectConnected();
}

TEST_F(ConnectionTest, ConnectOrgWithoutCom9GivesNoPortAndDisconnects)
{
    StartBoard(m_board5, rig::kCom5);
    ASSERT_TRUE(m_adapters.Add("1", kDesc, rig::kCom5.libraryName));
    ASSERT_EQ(QVL_Connect(), QVL_OK);
    HANDLE oldReader = DuplicateOf(g_hReaderThread);

    rig::PairOutage outage(rig::kCom9.libraryName);
    ASSERT_TRUE(outage.Killed());
    EXPECT_EQ(QVL_Connect_org(), QVL_ERR_NO_PORT);
    EXPECT_TRUE(ThreadEnded(oldReader));
    ExpectDisconnected();
    EXPECT_EQ(QVL_Disconnect(), QVL_ERR_NO_PORT);
}

TEST_F(ConnectionTest, DisconnectClosesOnceThenReportsNoPort)
{
    StartBoard(m_board5, rig::kCom5);
    ASSERT_TRUE(m_adapters.Add("1", kDesc, rig::kCom5.libraryName));
    ASSERT_EQ(QVL_Connect(), QVL_OK);
    dlltest::HandleWatch port(g_hComPort);
    HANDLE reader = DuplicateOf(g_hReaderThread);
    EXPECT_EQ(QVL_Disconnect(), QVL_OK);
    EXPECT_TRUE(ThreadEnded(reader));
    EXPECT_FALSE(port.StillOpen());
    ExpectDisconnected();
    EXPECT_EQ(QVL_Disconnect(), QVL_ERR_NO_PORT);
    int v = 0;
    EXPECT_EQ(QVL_GetMCUVersion(&v), QVL_ERR_NO_PORT);
}

// ---- a reader that cannot be started -----------------------------------

// Stands in for _beginthreadex in this program's import table: fails as if
// no thread could be made, and watches the port that was open just then.
dlltest::HandleWatch* g_portAtThreadStart = nullptr;
bool g_portOpenAtThreadStart = false;

uintptr_t __cdecl NoThread(void*, unsigned, unsigned(__stdcall*)(void*), void*, unsigned, unsigned*)
{
    delete g_portAtThreadStart;
    g_portOpenAtThreadStart = g_hComPort != INVALID_HANDLE_VALUE;
    g_portAtThreadStart = new dlltest::HandleWatch(g_hComPort);
    errno = EAGAIN;
    return 0;
}

TEST_F(ConnectionTest, AReaderThatCannotStartGivesMinusFiveAndClosesThePort)
{
    StartBoard(m_board5, rig::kCom5);
    StartBoard(m_board9, rig::kCom9);
    ASSERT_TRUE(m_adapters.Add("1", kDesc, rig::kCom5.libraryName));
    struct Case {
        const char* what;
        int (*connect)();
    } const cases[] = {{"QVL_Connect", QVL_Connect}, {"QVL_Connect_org", QVL_Connect_org}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            dlltest::IatPatch noThread(::GetModuleHandleA(nullptr), "_beginthreadex",
                                       reinterpret_cast<void*>(NoThread));
            ASSERT_TRUE(noThread.Installed());
            EXPECT_EQ(c.connect(), QVL_ERR_THREAD);
        }
        ASSERT_NE(g_portAtThreadStart, nullptr) << "no thread start was tried";
        ASSERT_TRUE(g_portOpenAtThreadStart) << "no port was open at the thread start";
        EXPECT_FALSE(g_portAtThreadStart->StillOpen());
        delete g_portAtThreadStart;
        g_portAtThreadStart = nullptr;
        ExpectDisconnected();
        EXPECT_EQ(QVL_Disconnect(), QVL_ERR_NO_PORT);
    }
    EXPECT_EQ(IdentityRequests(m_board5), 1);
}

// ---- a far end that goes away ------------------------------------------

double CpuMs(HANDLE thread)
{
    FILETIME created, exited, kernel, user;
    if (!::GetThreadTimes(thread, &created, &exited, &kernel, &user))
        return -1;
    auto ms = [](const FILETIME& f) {
        return (static_cast<double>(f.dwHighDateTime) * 4294967296.0 + f.dwLowDateTime) / 10000.0;
    };
    return ms(kernel) + ms(user);
}

// The reader's ReadFile calls, caught in this program's import table. Under
// Wine a one-byte read on a pty whose far end has gone busy-waits inside
// ReadFile until its 600 ms time-out, so the CPU spent in there is Wine's
// and is counted apart. `failAtOnce` makes each read fail at once instead,
// as a Windows driver does once its USB adapter is gone.
struct ReaderReads {
    DWORD readerId = 0;
    bool failAtOnce = false;
    std::atomic<long> calls{0};
    std::atomic<long long> insideMicros{0};
};
ReaderReads g_reads;
decltype(&::ReadFile) g_readFile;

BOOL WINAPI ReaderReadFile(HANDLE h, LPVOID buffer, DWORD size, LPDWORD got, LPOVERLAPPED ov)
{
    if (::GetCurrentThreadId() != g_reads.readerId)
        return g_readFile(h, buffer, size, got, ov);
    ++g_reads.calls;
    if (g_reads.failAtOnce) {
        if (got)
            *got = 0;
        ::SetLastError(ERROR_BAD_COMMAND);
        return FALSE;
    }
    const double before = CpuMs(::GetCurrentThread());
    const BOOL ok = g_readFile(h, buffer, size, got, ov);
    g_reads.insideMicros += static_cast<long long>((CpuMs(::GetCurrentThread()) - before) * 1000);
    return ok;
}

unsigned __stdcall RunDisconnect(void* result)
{
    *static_cast<int*>(result) = QVL_Disconnect();
    return 0;
}

// QVL_Disconnect on another thread, so that a hang fails the test instead
// of stopping it.
void ExpectDisconnectReturns()
{
    int result = -99;
    HANDLE t = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, RunDisconnect, &result, 0, nullptr));
    ASSERT_NE(t, nullptr);
    const DWORD waited = ::WaitForSingleObject(t, 5000);
    EXPECT_EQ(waited, WAIT_OBJECT_0) << "QVL_Disconnect did not return";
    if (waited != WAIT_OBJECT_0) {
        g_bReaderRunning.store(0);
        ::WaitForSingleObject(t, INFINITE);
    }
    ::CloseHandle(t);
    EXPECT_EQ(result, QVL_OK);
    EXPECT_EQ(g_hComPort, INVALID_HANDLE_VALUE);
    EXPECT_EQ(g_hReaderThread, nullptr);
}

// The time-critical reader must not spin when its far end is gone: while
// it waits for input, inside a frame (outside Wine's own busy read), and
// when every read fails at once. QVL_Disconnect still returns.
TEST_F(ConnectionTest, AVanishedFarEndNeitherSpinsTheReaderNorBlocksDisconnect)
{
    enum class Way { WaitingForInput, InsideAFrame, ReadsFailAtOnce };
    for (Way way : {Way::WaitingForInput, Way::InsideAFrame, Way::ReadsFailAtOnce}) {
        SCOPED_TRACE(way == Way::WaitingForInput ? "waiting for input"
                     : way == Way::InsideAFrame  ? "inside a frame"
                                                 : "reads fail at once");
        StartBoard(m_board9, rig::kCom9);
        ASSERT_EQ(QVL_Connect_org(), QVL_OK);
        dlltest::IatPatch hook(::GetModuleHandleA(nullptr), "ReadFile",
                               reinterpret_cast<void*>(ReaderReadFile));
        ASSERT_TRUE(hook.Installed());
        g_readFile = hook.Original<decltype(g_readFile)>();
        g_reads.readerId = ::GetThreadId(g_hReaderThread);
        g_reads.failAtOnce = false;
        if (way != Way::WaitingForInput)
            m_board9.SendRaw({0xF1, 0x00, 0x02});
        ::Sleep(200);
        {
            rig::PairOutage outage(rig::kCom9.libraryName);
            ASSERT_TRUE(outage.Killed());
            m_board9.Stop();
            g_reads.failAtOnce = way == Way::ReadsFailAtOnce;
            ::Sleep(700);  // past a read that was under way

            const double cpuBefore = CpuMs(g_hReaderThread);
            const long long insideBefore = g_reads.insideMicros;
            const long callsBefore = g_reads.calls;
            const double start = NowMs();
            ::Sleep(2000);
            const double wall = NowMs() - start;
            const double inside = (g_reads.insideMicros - insideBefore) / 1000.0;
            const double cpu = CpuMs(g_hReaderThread) - cpuBefore - inside;
            const long calls = g_reads.calls - callsBefore;
            ASSERT_GE(cpuBefore, 0.0);
            EXPECT_LT(cpu, 0.25 * wall)
                << "the reader used " << cpu << " ms of CPU in " << wall << " ms outside ReadFile ("
                << inside << " ms inside, " << calls << " reads)";
            if (way == Way::ReadsFailAtOnce) {
                EXPECT_GT(calls, 100) << "the failing reads were not exercised";
            }
            ExpectDisconnectReturns();
        }
    }
}

}  // namespace
