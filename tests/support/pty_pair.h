// A pseudo-terminal for device tests: the slave is the "serial port" under test, the
// master is the peer at the other end of the line.
//
// The master's own line discipline is raw from the start and stays so. termios requests on
// a master reach its slave, which is how peerTermios() sees the settings the device under
// test applied. The fixture also keeps a slave fd of its own open (without changing its
// settings), so that the pty lives on while the device under test closes and reopens it.
//
// In the Windows build under Wine the slave is a COM port of the Wine prefix ("COM10"), and the
// master is played by tests/wine/pty_broker.py on the fixture's requests (pty_pair_win32.cpp);
// there is no master fd to hand out.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class BrokerLine;

// The slave's termios as the kernel holds it, with the frame decoded.
struct PeerTermios {
    std::uint32_t iflag = 0;
    std::uint32_t oflag = 0;
    std::uint32_t cflag = 0;
    std::uint32_t lflag = 0;
    std::uint32_t ispeed = 0;  // exact rates, arbitrary ones (250000) included
    std::uint32_t ospeed = 0;
    std::uint8_t vmin = 0;
    std::uint8_t vtime = 0;
    int byteSize = 0;
    bool parityEnabled = false;
    bool parityOdd = false;
    bool stickParity = false;  // CMSPAR: mark (odd) or space (even)
    bool twoStopBits = false;  // CSTOPB
};

class PtyPair {
  public:
    PtyPair();  // throws std::runtime_error when no pty can be made
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& slavePath() const { return slavePath_; }
#ifndef _WIN32
    int masterFd() const {
        return master_;
    }
#endif

    // Writes every byte into the line; false when the line took not all of them in `bound`.
    bool writeFromPeer(const std::vector<std::uint8_t>& bytes,
                       std::chrono::milliseconds bound = std::chrono::seconds(10));
    // What arrived, up to `count` bytes, waiting at most `bound` for them.
    std::vector<std::uint8_t> readAtPeer(std::size_t count, std::chrono::milliseconds bound);
    // Hangs the line up: the slave sees the other side go away.
    void closeMaster();
    // Closes the fixture's own slave descriptor: from then on only what the test opens holds
    // the slave, and the master alone keeps the line up.
    void closeOwnSlave();
    // The far end's flow control holds the line's output back (as XOFF or a dropped CTS would)
    // until resumeOutput(): the port's writes take nothing meanwhile.
    void stopOutput();
    void resumeOutput();
#ifdef _WIN32
    // Fills the line towards the peer with 0x55 bytes, as many as it takes (answered), so that
    // the next byte the port writes waits: what a port's writes fill byte by byte on Linux takes
    // Wine a second per thousand.
    std::size_t fillTowardsPeer();
#endif
    PeerTermios peerTermios() const;

  private:
#ifdef _WIN32
    std::unique_ptr<BrokerLine> broker_;
#else
    int master_ = -1;
    int slave_ = -1;
#endif
    std::string slavePath_;
};

}  // namespace testsupport
