#pragma once

// The collector's own TLS context for libmosquitto. The library is handed an address already
// looked up, so its own host check would compare the certificate with that address: here
// OpenSSL checks it against the configured name, the name goes out as SNI, and the reason a
// certificate was refused is kept as OpenSSL words it.

#include <memory>
#include <string>

#include "collector/Config.h"

namespace telvaro::collector {

class BrokerTls {
 public:
  // Loads CAFile and the client's certificate and key; nullptr with `error` set when one
  // cannot be used.
  static std::unique_ptr<BrokerTls> Make(const MqttConfig& config, std::string& error);
  ~BrokerTls();
  BrokerTls(const BrokerTls&) = delete;
  BrokerTls& operator=(const BrokerTls&) = delete;

  // The SSL_CTX, for MOSQ_OPT_SSL_CTX (which takes a reference of its own).
  void* Context() const { return context_; }
  // Why the broker's certificate was refused, worded; empty when it was not.
  const std::string& Refusal() const { return refusal_; }

 private:
  BrokerTls() = default;
  static int OnVerify(int good, void* store);
  static void OnInfo(const void* ssl, int where, int ret);

  void* context_ = nullptr;
  std::string host_;
  bool hostIsAddress_ = false;
  std::string refusal_;
};

}  // namespace telvaro::collector
