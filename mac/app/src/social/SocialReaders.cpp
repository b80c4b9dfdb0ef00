/*
 * Turns what the social networks send back, either a redirect URL or a JSON token answer, into
 * plain values for the log-in code. Sina and Tencent parameters are searched for directly in the
 * URL text, while the Facebook reader first builds a map from query and fragment. Failures come
 * back as an empty optional or as an error text in the result, with ok set only once each check
 * has passed. No state is kept between calls.
 */
#include "app/social/SocialReaders.h"

#include <nlohmann/json.hpp>

#include "app/social/OAuth1.h"

namespace vq::app {

namespace {

// The value is cut out before it is decoded, so an encoded %26 inside it does not end it early.
std::string valueFrom(std::string_view url, size_t start) {
    size_t end = url.find('&', start);
    if (end == std::string_view::npos) end = url.size();
    return oauth1::percentDecode(url.substr(start, end - start));
}

} // namespace

// With neither mark present the search gives npos and the whole address is kept.
std::string loggableAddress(std::string_view url) {
    return std::string(url.substr(0, url.find_first_of("?#")));
}

std::optional<std::string> sinaParameter(std::string_view url, std::string_view name) {
    // The '=' belongs to the key, so asking for "error" does not match "error_code=5".
    const std::string key = std::string(name) + "=";
    const size_t at = url.find(key);
    // Only the first occurrence counts, and only where a parameter can start.
    if (at == std::string_view::npos) return std::nullopt;
    if (at != 0 && url[at - 1] != '?' && url[at - 1] != '&' && url[at - 1] != '#') return std::nullopt;
    return valueFrom(url, at + key.size());
}

std::optional<std::string> tencentParameter(std::string_view url, std::string_view nameWithEquals) {
    const size_t at = url.find(nameWithEquals);
    if (at == std::string_view::npos) return std::nullopt;
    return valueFrom(url, at + nameWithEquals.size());
}

std::map<std::string, std::string> sinaErrorDictionary(std::string_view url) {
    std::map<std::string, std::string> out;
    // Stops at the first key missing in this order: a URL with error and error_code but no
    // error_uri gives a map holding error alone.
    for (const char* k : {"error", "error_uri", "error_code", "error_description"}) {
        auto v = sinaParameter(url, k);
        if (!v) break;
        out[k] = *v;
    }
    return out;
}

SinaTokenAnswer readSinaTokenAnswer(std::string_view body) {
    SinaTokenAnswer a;
    // The last argument turns exceptions off; a broken body yields a discarded value instead.
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        a.error = {{"error_code", "malformed"}};
        return a;
    }
    // Integers are accepted as text too, so an error_code of 42 reads as "42"; other types count
    // as absent.
    auto text = [&](const char* k) -> std::optional<std::string> {
        auto it = json.find(k);
        if (it == json.end()) return std::nullopt;
        if (it->is_string()) return it->get<std::string>();
        if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
        return std::nullopt;
    };
    // An error key decides the answer, even if a token stands beside it.
    if (json.contains("error_code") || json.contains("error")) {
        for (const char* k : {"error", "error_uri", "error_code", "error_description"})
            if (auto v = text(k)) a.error[k] = *v;
        // Every failed answer thus carries an error_code.
        if (!a.error.count("error_code")) a.error["error_code"] = "refused";
        return a;
    }
    const auto token = text("access_token");
    // The lifetime must be a JSON integer: a quoted "3600" is malformed.
    const auto expires = json.find("expires_in");
    // A lifetime beyond a century is no lifetime the service gives: refused, and no overflow.
    if (!token || token->empty() || expires == json.end() || !expires->is_number_integer() ||
        expires->get<int64_t>() <= 0 || expires->get<int64_t>() > 100LL * 366 * 86400) {
        a.error = {{"error_code", "malformed"}};
        return a;
    }
    a.ok = true;
    a.accessToken = *token;
    a.expiresIn = expires->get<int64_t>();
    a.uid = text("uid").value_or("");
    a.refreshToken = text("refresh_token").value_or("");
    return a;
}

// Eighteen digits stay below the int64_t limit of about 9.2e18, so the loop cannot overflow. "-42"
// builds 4, then 42, and returns -42; "", "-", "+5" and " 5" give nothing.
std::optional<int64_t> readWholeNumber(std::string_view text) {
    const bool negative = !text.empty() && text[0] == '-';
    const std::string_view digits = negative ? text.substr(1) : text;
    if (digits.empty() || digits.size() > 18) return std::nullopt;
    int64_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return negative ? -v : v;
}

std::map<std::string, std::string> redirectParameters(std::string_view url) {
    std::map<std::string, std::string> params;
    const size_t q = url.find('?'), h = url.find('#');
    // A '?' behind the '#' belongs to the fragment and starts no query.
    if (q != std::string_view::npos && (h == std::string_view::npos || q < h))
        for (auto& [k, v] : oauth1::parseForm(url.substr(q + 1, h == std::string_view::npos ? h : h - q - 1)))
            params.emplace(k, v);
    // The fragment is read second and overwrites: "?a=1#a=2" gives a = 2.
    if (h != std::string_view::npos)
        for (auto& [k, v] : oauth1::parseForm(url.substr(h + 1)))
            params[k] = v;
    return params;
}

FacebookGrant readFacebookRedirect(std::string_view url) {
    FacebookGrant g;
    const auto params = redirectParameters(url);
    auto error = params.find("error");
    if (error != params.end()) {
        // Only a plain word of it is kept: it goes into log lines.
        for (char c : error->second.substr(0, 40))
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') g.error += c;
        if (g.error.empty()) g.error = "refused";
        return g;
    }
    auto token = params.find("access_token");
    auto expires = params.find("expires_in");
    if (token == params.end() || token->second.empty() || expires == params.end()) {
        g.error = "malformed";
        return g;
    }
    // Unreadable text becomes 0 and so fails the range test below.
    const int64_t lifetime = readWholeNumber(expires->second).value_or(0);
    // A lifetime beyond a century is none the service gives.
    if (lifetime <= 0 || lifetime > 100LL * 366 * 86400) {
        g.error = "malformed";
        return g;
    }
    g.ok = true;
    g.accessToken = token->second;
    g.expiresIn = lifetime;
    return g;
}

} // namespace vq::app
