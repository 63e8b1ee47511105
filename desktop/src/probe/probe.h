#pragma once
// The server probe: fetches a server's discovery document and turns every outcome, network
// failures included, into one ProbeResult with a French sentence for the user.

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"
#include "util/http_client.h"

namespace vesk::probe {

struct ProbeResult {
  std::string url;
  bool address_ok = false;
  bool web_ok = false;
  bool backend_ok = false;
  std::uint64_t latency_ms = 0;
  std::string message;
  friend bool operator==(const ProbeResult&, const ProbeResult&) = default;
};

inline constexpr std::string_view DISCOVERY_PATH = "mobile/setup/";
inline constexpr std::string_view PROBE_USER_AGENT = "OMBE-Vesk-Desktop/0.1.0";
inline constexpr std::uint64_t SLOW_LATENCY_MS = 2500;
// A discovery document is a few hundred bytes; more is not one.
inline constexpr std::size_t MAX_DOCUMENT_BYTES = 1 << 20;

namespace message {
inline constexpr std::string_view CLIENT_UNAVAILABLE = "Test réseau indisponible sur ce poste.";
inline constexpr std::string_view BAD_ADDRESS = "Adresse invalide.";
inline constexpr std::string_view TIMEOUT =
    "Le serveur n’a pas répondu à temps. Vérifiez votre connexion Internet.";
inline constexpr std::string_view UNREACHABLE =
    "Serveur injoignable. Vérifiez l’adresse et votre connexion Internet.";
inline constexpr std::string_view SECURE_FAILURE = "Échec de la connexion sécurisée au serveur.";
inline constexpr std::string_view NO_DISCOVERY =
    "Ce serveur répond mais ne fournit pas la découverte OMBE. Vérifiez l’adresse.";
inline constexpr std::string_view NOT_OMBE = "Ce serveur n’est pas un Web OMBE.";
inline constexpr std::string_view BACKEND_DOWN =
    "Le Web OMBE répond, mais son service de données (Backend) est indisponible. Réessayez plus tard ou "
    "travaillez hors connexion.";
}  // namespace message

// Why a request failed before a response head arrived; time-outs win over connection failures.
using Failure = http::Failure;

// Probes a server's base URL; blocks up to `timeout`, so it runs on the worker pool.
ProbeResult run_probe(const url::Url& base, std::chrono::seconds timeout);

// The verdict once a response head arrived; body is null when it could not be read.
ProbeResult evaluate_response(std::string url, std::uint64_t latency_ms, long status,
                              const std::optional<std::string>& body);
ProbeResult failed_before_head(std::string url, Failure failure);

// The record as JSON, keys in order: as a value to put in a larger reply, and as text.
nlohmann::ordered_json to_json_value(const ProbeResult& result);
std::string to_json(const ProbeResult& result);

}  // namespace vesk::probe
