#include "collector/BrokerTls.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "runtime/Texts.h"

namespace telvaro::collector {

namespace {

bool IsAddress(const std::string& host) {
  unsigned char bytes[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), bytes) == 1 ||
         inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

std::string OpenSslReason() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  const char* reason = code ? ERR_reason_error_string(code) : nullptr;
  return reason ? reason : "unknown";
}

BrokerTls* Of(const SSL* ssl) {
  return static_cast<BrokerTls*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
}

}  // namespace

std::unique_ptr<BrokerTls> BrokerTls::Make(const MqttConfig& config, std::string& error) {
  std::unique_ptr<BrokerTls> tls(new BrokerTls);
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (!context) {
    error = Text(TextId::kCollectorMqttTlsFile, {"TLS", OpenSslReason()});
    return nullptr;
  }
  tls->context_ = context;
  tls->host_ = config.host;
  tls->hostIsAddress_ = IsAddress(config.host);
  SSL_CTX_set_app_data(context, tls.get());
  const auto fail = [&](const std::string& file) {
    error = Text(TextId::kCollectorMqttTlsFile, {file, OpenSslReason()});
    return nullptr;
  };
  if (SSL_CTX_load_verify_locations(context, config.caFile.c_str(), nullptr) != 1) {
    return fail(config.caFile);
  }
  if (!config.certFile.empty()) {
    if (SSL_CTX_use_certificate_chain_file(context, config.certFile.c_str()) != 1) {
      return fail(config.certFile);
    }
    if (SSL_CTX_use_PrivateKey_file(context, config.keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(context) != 1) {
      return fail(config.keyFile);
    }
  }
  // Each session inherits these: the chain, its dates and the configured name.
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(context);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  const int named = tls->hostIsAddress_
                        ? X509_VERIFY_PARAM_set1_ip_asc(param, config.host.c_str())
                        : X509_VERIFY_PARAM_set1_host(param, config.host.c_str(), 0);
  if (named != 1) return fail(config.host);
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER,
                     [](int good, X509_STORE_CTX* store) { return OnVerify(good, store); });
  return tls;
}

BrokerTls::~BrokerTls() {
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

int BrokerTls::OnVerify(int good, void* arg) {
  auto* store = static_cast<X509_STORE_CTX*>(arg);
  if (good) return good;
  const auto* ssl = static_cast<const SSL*>(
      X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  BrokerTls* self = ssl ? Of(ssl) : nullptr;
  if (self && self->refusal_.empty()) {
    self->refusal_ = Text(TextId::kCollectorMqttCertificate,
                          {X509_verify_cert_error_string(X509_STORE_CTX_get_error(store))});
  }
  return good;
}

ssl_st* BrokerTls::Session(int fd) {
  refusal_.clear();
  ERR_clear_error();
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
  if (!ssl) return nullptr;
  // The relay hands on what it has and writes again from the same buffer as it grows.
  SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // A broker that closes without close_notify is a lost connection, as over plain TCP.
  SSL_set_options(ssl, SSL_OP_IGNORE_UNEXPECTED_EOF);
  // SSL_set_tlsext_host_name, spelled out; no server name at all for an address.
  if (SSL_set_fd(ssl, fd) != 1 ||
      (!hostIsAddress_ &&
       SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, host_.data()) != 1)) {
    SSL_free(ssl);
    return nullptr;
  }
  SSL_set_connect_state(ssl);
  return ssl;
}

std::string BrokerTls::Failure() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (!refusal_.empty()) return refusal_;
  const char* reason = code ? ERR_reason_error_string(code) : nullptr;
  return reason ? reason : "";
}

}  // namespace telvaro::collector
