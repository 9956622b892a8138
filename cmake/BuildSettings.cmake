# Refuses build settings that would make the launcher talk to a server it should not trust.
if(NOT SELVOR_DOWNLOAD_BASE_URL MATCHES "^https://[^/]+(/.*)?$")
  if(NOT SELVOR_DOWNLOAD_BASE_URL MATCHES "^http://(127\\.0\\.0\\.1|localhost|\\[::1\\])(:[0-9]+)?(/.*)?$")
    message(FATAL_ERROR "SELVOR_DOWNLOAD_BASE_URL must be an https:// URL "
                        "(http:// only on 127.0.0.1, localhost or [::1]): '${SELVOR_DOWNLOAD_BASE_URL}'")
  endif()
endif()
if(SELVOR_DOWNLOAD_BASE_URL MATCHES "/$")
  message(FATAL_ERROR "SELVOR_DOWNLOAD_BASE_URL must not end with a slash")
endif()
if(SELVOR_APP_IDENTIFIER STREQUAL "" OR SELVOR_APP_IDENTIFIER MATCHES "[/\\\\]")
  message(FATAL_ERROR "SELVOR_APP_IDENTIFIER must be a non-empty reverse-domain name")
endif()
