#pragma once

// The collector's own TLS client for the broker. The connection is made to an address already
// looked up: OpenSSL checks the certificate against the configured name, not that address,
// the name goes out as SNI, and the reason a certificate was refused is kept as OpenSSL words
// it.

#include <memory>
#include <string>

#include "collector/Config.h"

struct ssl_st;

namespace telvaro::collector {

class BrokerTls {
 public:
  // Loads CAFile and the client's certificate and key; nullptr with `error` set when one
  // cannot be used.
  static std::unique_ptr<BrokerTls> Make(const MqttConfig& config, std::string& error);
  ~BrokerTls();
  BrokerTls(const BrokerTls&) = delete;
  BrokerTls& operator=(const BrokerTls&) = delete;

  // A client session on the connected socket `fd`, to be freed with SSL_free; nullptr when
  // OpenSSL cannot make one.
  ssl_st* Session(int fd);
  // Why the last call of OpenSSL failed: the certificate's refusal, or OpenSSL's reason;
  // empty when OpenSSL gave none.
  std::string Failure();

 private:
  BrokerTls() = default;
  static int OnVerify(int good, void* store);

  void* context_ = nullptr;
  std::string host_;
  bool hostIsAddress_ = false;
  std::string refusal_;
};

}  // namespace telvaro::collector
