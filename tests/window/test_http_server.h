// A tiny plain-HTTP server on 127.0.0.1 for tests: it runs in its own thread,
// serves a bounded number of connections with one canned answer and stops by itself.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillmere::test {

class TTestHttpServer {
 public:
  enum class TMode {
    mAnswer,     // answers every request with Status and Body (with a Content-Length)
    mNoLength,   // answers with Status and Body, no Content-Length, then closes
    mSilent      // accepts the connection and never answers
  };

  TTestHttpServer(TMode mode, int status, std::string body);
  ~TTestHttpServer();
  TTestHttpServer(const TTestHttpServer&) = delete;
  TTestHttpServer& operator=(const TTestHttpServer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string BaseAddress() const;
  // The request targets ("/versions/quillmere.txt") received so far.
  std::vector<std::string> Targets();

 private:
  void Serve();
  void Answer(int client);

  TMode FMode;
  int FStatus;
  std::string FBody;
  int FListener = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::mutex FMutex;
  std::vector<std::string> FTargets;
  std::thread FThread;
};

// A loopback port on which nothing listens (the socket is bound, not listening,
// for as long as the object lives, so connecting is refused).
class TRefusingPort {
 public:
  TRefusingPort();
  ~TRefusingPort();
  std::string BaseAddress() const;

 private:
  int FSocket = -1;
  int FPort = 0;
};

}  // namespace quillmere::test
