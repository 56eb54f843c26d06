// The serial ports over a pseudo-terminal pair: the port is bound to the
// follower side, the test plays the device on the leader side.
#include "platform/serial.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

class SerialTest : public ::testing::Test {
protected:
    int leader = -1, follower = -1;
    std::string path;

    void SetUp() override {
        char name[128];
        ASSERT_EQ(openpty(&leader, &follower, name, nullptr, nullptr), 0);
        path = name;
        termios t{};
        tcgetattr(leader, &t);
        cfmakeraw(&t);
        tcsetattr(leader, TCSANOW, &t);
        ASSERT_EQ(serial_bind(1, path.c_str()), 0); // COM2
    }
    void TearDown() override {
        serial_unbind_all();
        close(follower);
        close(leader);
    }
    // Polls the port's status until data is ready (bytes cross the pty asynchronously).
    static bool wait_ready(int port) {
        for (int i = 0; i < 200; ++i) {
            if ((bios_serial_status(port) >> 8) & SERIAL_DATA_READY) return true;
            usleep(5000);
        }
        return false;
    }
};

TEST_F(SerialTest, BytesArriveInOrderThroughTheLookahead) {
    EXPECT_EQ((bios_serial_status(1) >> 8) & SERIAL_DATA_READY, 0);
    EXPECT_EQ((bios_serial_status(1) >> 8) & SERIAL_THR_EMPTY, SERIAL_THR_EMPTY);
    EXPECT_EQ((bios_serial_receive(1) >> 8) & SERIAL_TIMEOUT, SERIAL_TIMEOUT);

    const unsigned char frame[] = {0x00, 0x0D, 0x0A, 0x11, 0x13, 0x7F, 0xFF, 'A'}; // raw: nothing translated
    ASSERT_EQ(write(leader, frame, sizeof frame), static_cast<ssize_t>(sizeof frame));
    for (unsigned char want : frame) {
        ASSERT_TRUE(wait_ready(1));
        // Asking twice must not lose or skip the byte held for the answer.
        ASSERT_TRUE((bios_serial_status(1) >> 8) & SERIAL_DATA_READY);
        uint16_t got = bios_serial_receive(1);
        EXPECT_EQ(got >> 8 & SERIAL_TIMEOUT, 0);
        EXPECT_EQ(got & 0xFF, want);
    }
    EXPECT_EQ((bios_serial_receive(1) >> 8) & SERIAL_TIMEOUT, SERIAL_TIMEOUT);
}

TEST_F(SerialTest, SentBytesReachTheDevice) {
    for (int b : {0x4F, 0x4B, 0x0A, 0x00, 0xFF})
        EXPECT_EQ(bios_serial_send(1, static_cast<uint8_t>(b)) & SERIAL_TIMEOUT, 0);
    unsigned char got[8];
    std::size_t n = 0;
    pollfd pfd{leader, POLLIN, 0};
    while (n < 5 && poll(&pfd, 1, 1000) > 0) {
        ssize_t r = read(leader, got + n, sizeof got - n);
        if (r <= 0) break;
        n += static_cast<std::size_t>(r);
    }
    ASSERT_EQ(n, 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(got), n), std::string("OK\n\0\xFF", 5));
}

TEST_F(SerialTest, UnboundPortsNeverHaveData) {
    for (int port : {0, 2, 3, 4, -1}) {
        EXPECT_EQ((bios_serial_status(port) >> 8) & SERIAL_DATA_READY, 0) << port;
        EXPECT_EQ(bios_serial_send(port, 'x') & SERIAL_TIMEOUT, SERIAL_TIMEOUT) << port;
        EXPECT_EQ((bios_serial_receive(port) >> 8) & SERIAL_TIMEOUT, SERIAL_TIMEOUT) << port;
    }
    EXPECT_EQ(serial_bind(0, "/nonexistent/tty"), -1);
    EXPECT_EQ(serial_bind(4, path.c_str()), -1);
    // Unbinding COM2 stops it too.
    serial_unbind_all();
    ASSERT_EQ(write(leader, "z", 1), 1);
    usleep(20000);
    EXPECT_EQ((bios_serial_status(1) >> 8) & SERIAL_DATA_READY, 0);
}

TEST_F(SerialTest, WaitForInputEndsWhenAByteArrives) {
    EXPECT_EQ(serial_wait_input(1, 5), 0);
    EXPECT_EQ(serial_wait_input(0, 5), -1); // bound to nothing
    EXPECT_GE(serial_host_fd(1), 0);
    EXPECT_EQ(serial_host_fd(0), -1);
    ASSERT_EQ(write(leader, "q", 1), 1);
    EXPECT_EQ(serial_wait_input(1, 2000), 1);
    EXPECT_EQ(serial_wait_input(1, 0), 1); // held, not taken
    EXPECT_EQ(bios_serial_receive(1) & 0xFF, 'q');
    EXPECT_EQ(serial_wait_input(1, 0), 0);
    // With the far end gone the wait still takes its time instead of returning at once.
    close(leader);
    leader = -1;
    timespec t0{}, t1{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(serial_wait_input(1, 10), 0);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    EXPECT_GE((t1.tv_sec - t0.tv_sec) * 1000 + (t1.tv_nsec - t0.tv_nsec) / 1000000, 40);
}

} // namespace
