/*
 * Runs a loopback HTTP test server on a background thread, and reserves loopback ports that refuse
 * connections. The constructor binds a port the kernel picks, listens on it and starts Serve.
 * Serve accepts one connection at a time and hands each to Answer. Answer reads the request head,
 * records its target under FMutex for Targets to copy, then replies as the mode says. Every wait
 * polls in 50 ms steps, so FStop, which the destructor sets before it joins the thread, ends both
 * loops quickly.
 */
#include "tests/window/test_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace quillmere::test {

namespace {

// Port 0 lets the kernel choose a free port, which getsockname then reads back into port. If bind
// fails, the socket is closed before the throw.
int BindLoopback(int& port) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(s);
    throw std::runtime_error("bind failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return s;
}

// True only when poll reports the descriptor ready within the timeout; a timeout or an error gives
// false.
bool WaitReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeoutMs) > 0;
}

void SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL stops a client that has already hung up from raising SIGPIPE. An error or a
    // zero-byte send ends the loop without a word, and the rest stays unsent.
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

}  // namespace

TTestHttpServer::TTestHttpServer(TMode mode, int status, std::string body)
    : FMode(mode), FStatus(status), FBody(std::move(body)) {
  FListener = BindLoopback(FPort);
  ::listen(FListener, 8);
  // The thread starts only after the listener and port are set, because Serve uses them at once.
  FThread = std::thread([this] { Serve(); });
}

TTestHttpServer::~TTestHttpServer() {
  FStop = true;
  // The thread is joined before the listener is closed, so it never polls a closed descriptor.
  FThread.join();
  ::close(FListener);
}

std::string TTestHttpServer::BaseAddress() const { return "http://127.0.0.1:" + std::to_string(FPort); }

std::vector<std::string> TTestHttpServer::Targets() {
  std::lock_guard lock(FMutex);
  return FTargets;
}

void TTestHttpServer::Serve() {
  // Bounded: at most 16 connections and 20 seconds, whatever happens.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int served = 0;
  while (!FStop && served < 16 && std::chrono::steady_clock::now() < deadline) {
    if (!WaitReadable(FListener, 50)) continue;
    int client = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ++served;
    Answer(client);
    ::close(client);
  }
}

void TTestHttpServer::Answer(int client) {
  std::string request;
  // One 5-second deadline covers both reading the head and, in silent mode, holding the connection
  // afterwards.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384 && !FStop &&
         std::chrono::steady_clock::now() < deadline) {
    if (!WaitReadable(client, 50)) continue;
    char buffer[2048];
    ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    // A peer that closes or fails before the head is complete gets no answer, and no target is
    // recorded.
    if (n <= 0) return;
    request.append(buffer, static_cast<size_t>(n));
  }
  // Example: "GET /versions/quillmere.txt HTTP/1.1" gives first 3 and second 27, so the target is
  // substr(4, 23). A request with fewer than two spaces records nothing but is still answered.
  size_t first = request.find(' '), second = request.find(' ', first + 1);
  if (first != std::string::npos && second != std::string::npos) {
    std::lock_guard lock(FMutex);
    FTargets.push_back(request.substr(first + 1, second - first - 1));
  }
  if (FMode == TMode::mSilent) {
    // Hold the connection open without a word until the test ends or gives up.
    while (!FStop && std::chrono::steady_clock::now() < deadline) {
      if (WaitReadable(client, 50)) {
        char buffer[256];
        if (::recv(client, buffer, sizeof buffer, 0) <= 0) return;
      }
    }
    return;
  }
  std::string head = "HTTP/1.1 " + std::to_string(FStatus) + " Test\r\nContent-Type: text/plain\r\n";
  // Without Content-Length the body ends only when Serve closes the connection after Answer
  // returns.
  if (FMode == TMode::mAnswer) head += "Content-Length: " + std::to_string(FBody.size()) + "\r\n";
  head += "Connection: close\r\n\r\n";
  SendAll(client, head + FBody);
}

// The socket is bound but never listening, so connecting is refused, and the port stays taken
// while the object lives.
TRefusingPort::TRefusingPort() { FSocket = BindLoopback(FPort); }

TRefusingPort::~TRefusingPort() { ::close(FSocket); }

std::string TRefusingPort::BaseAddress() const { return "http://127.0.0.1:" + std::to_string(FPort); }

}  // namespace quillmere::test
