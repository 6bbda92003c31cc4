// Service addresses, mirror host names, the analytics measurement id, the content-service
// signing key and the extra CA bundle. Compiled defaults come from the build (CMake cache
// variables BL_SERVICE_<Key>); in development and test builds a [Services] section of
// bl_downloader.cfg beside the executable overrides them key by key, release builds ignore it.
// Values are never logged: the signing key is a secret. The JSON geolocation address is compiled in
// base64-encoded and decoded when read; in the settings file it is a plain URL like every other
// address.
#pragma once

#include <string>
#include <string_view>

namespace service_keys {
// Base URLs (scheme, host and optional port, no trailing '/').
inline constexpr std::string_view kUpdateService = "UpdateService";          // https form
inline constexpr std::string_view kUpdateServiceTest = "UpdateServiceTest";  // http form (TestEnv)
inline constexpr std::string_view kExceptionService = "ExceptionService";
inline constexpr std::string_view kContentService = "ContentService";
inline constexpr std::string_view kContentServiceTest = "ContentServiceTest";
inline constexpr std::string_view kKitService = "KitService";
inline constexpr std::string_view kKitServiceSpecial = "KitServiceSpecial";
inline constexpr std::string_view kGeoJsonService = "GeoJsonService";
inline constexpr std::string_view kGeoCsvService = "GeoCsvService";
inline constexpr std::string_view kWebLogService = "WebLogService";
inline constexpr std::string_view kServiceAddress = "ServiceAddress";
inline constexpr std::string_view kFunnelCollector = "FunnelCollector";
inline constexpr std::string_view kFunnelCollectorTest = "FunnelCollectorTest";
inline constexpr std::string_view kGa4Collect = "Ga4Collect";
// Plain values.
inline constexpr std::string_view kGa4MeasurementId = "Ga4MeasurementId";
inline constexpr std::string_view kContentSigningKey = "ContentSigningKey";
inline constexpr std::string_view kMirrorAliHost = "MirrorAliHost";
inline constexpr std::string_view kMirrorAliHost2 = "MirrorAliHost2";
inline constexpr std::string_view kMirrorAwsHost = "MirrorAwsHost";
// A PEM file of extra trusted roots, used for TLS and code signatures besides the system store.
inline constexpr std::string_view kCaBundle = "CaBundle";
}  // namespace service_keys

class ServiceSettings {
public:
    // The value of `key`: the [Services] entry of the settings file when present and this build
    // honours it (OverridesAllowed), else the compiled default; empty for an unknown key.
    static std::string Get(std::string_view key);
    // The same for a build that does (or does not) honour the section. A section that is not
    // honoured is logged once per process.
    static std::string Get(std::string_view key, bool overridesAllowed);
    // Development and test builds honour [Services] (with CaBundle); release builds do not
    // (CMake option BL_SETTINGS_OVERRIDES).
    static bool OverridesAllowed();

    // The compiled default of `key` alone.
    static std::string Default(std::string_view key);

    // Every key the build knows, in a fixed order.
    static std::string KnownKeys();
};
