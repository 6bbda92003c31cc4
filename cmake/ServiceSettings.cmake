# Service addresses and keys are settings of the build. The compiled defaults live under the
# reserved .example domain; a [Services] section in bl_downloader.cfg beside the executable
# overrides any of them at run time (see README.md).
set(BL_SERVICE_KEYS
    UpdateService UpdateServiceTest ExceptionService
    ContentService ContentServiceTest ContentSigningKey
    KitService KitServiceSpecial
    GeoJsonService GeoCsvService
    WebLogService ServiceAddress
    FunnelCollector FunnelCollectorTest Ga4Collect Ga4MeasurementId
    MirrorAliHost MirrorAliHost2 MirrorAwsHost
    CaBundle)

set(BL_DEFAULT_UpdateService       "https://update.bl-downloader.example")
set(BL_DEFAULT_UpdateServiceTest   "http://update.bl-downloader.example")
set(BL_DEFAULT_ExceptionService    "https://alert.bl-downloader.example")
set(BL_DEFAULT_ContentService      "https://content.bl-downloader.example")
set(BL_DEFAULT_ContentServiceTest  "https://content-test.bl-downloader.example")
set(BL_DEFAULT_ContentSigningKey   "0123456789abcdef")
set(BL_DEFAULT_KitService          "https://kit.bl-downloader.example")
set(BL_DEFAULT_KitServiceSpecial   "https://kit-cn.bl-downloader.example")
set(BL_DEFAULT_GeoJsonService      "http://geo.bl-downloader.example")
set(BL_DEFAULT_GeoCsvService       "http://geo.bl-downloader.example")
set(BL_DEFAULT_WebLogService       "http://weblog.bl-downloader.example")
set(BL_DEFAULT_ServiceAddress      "http://dl.bl-downloader.example")
set(BL_DEFAULT_FunnelCollector     "https://funnel.bl-downloader.example")
set(BL_DEFAULT_FunnelCollectorTest "https://funnel-test.bl-downloader.example")
set(BL_DEFAULT_Ga4Collect          "https://ga4.bl-downloader.example")
set(BL_DEFAULT_Ga4MeasurementId    "G-EXAMPLE0000")
set(BL_DEFAULT_MirrorAliHost       "ali.mirror.bl-downloader.example")
set(BL_DEFAULT_MirrorAliHost2      "ali.mirror2.bl-downloader.example")
set(BL_DEFAULT_MirrorAwsHost       "aws.mirror.bl-downloader.example")
set(BL_DEFAULT_CaBundle            "")

# Keys whose compiled default is kept in the program base64-encoded (decoded when read).
set(BL_SERVICE_BASE64_KEYS GeoJsonService)

set(BL_SERVICE_TABLE "")
set(BL_SERVICE_BASE64_TABLE "")
foreach(key ${BL_SERVICE_KEYS})
    set(BL_SERVICE_${key} "${BL_DEFAULT_${key}}" CACHE STRING "Compiled default of the ${key} setting")
    set(value "${BL_SERVICE_${key}}")
    if(key IN_LIST BL_SERVICE_BASE64_KEYS)
        set(plain_file ${CMAKE_BINARY_DIR}/generated/service-${key}.txt)
        file(WRITE ${plain_file} "${value}")
        execute_process(COMMAND base64 -w0 ${plain_file} OUTPUT_VARIABLE value
                        RESULT_VARIABLE encoded OUTPUT_STRIP_TRAILING_WHITESPACE)
        file(REMOVE ${plain_file})
        if(NOT encoded EQUAL 0)
            message(FATAL_ERROR "base64 failed for the ${key} setting")
        endif()
        string(APPEND BL_SERVICE_BASE64_TABLE "    \"${key}\",\n")
    endif()
    string(APPEND BL_SERVICE_TABLE "    {\"${key}\", \"${value}\"},\n")
endforeach()
# A web installer runs from the user's downloads folder, where a web page can drop a file of
# any name: a release build (OFF) ignores the [Services] section and its CaBundle, so no file
# beside the executable can move the services or add trusted roots. Development and test
# builds (ON) honour it.
option(BL_SETTINGS_OVERRIDES "Honour [Services] and CaBundle of bl_downloader.cfg (development and test builds)" ON)
if(BL_SETTINGS_OVERRIDES)
    set(BL_OVERRIDES_ALLOWED true)
else()
    set(BL_OVERRIDES_ALLOWED false)
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/ServiceDefaults.h.in
               ${CMAKE_BINARY_DIR}/generated/ServiceDefaults.h @ONLY)
