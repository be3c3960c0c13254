/*
 * Makes marked functions visible symbols when ZOTA_COM_BUILDING is defined; otherwise expands to
 * nothing.
 */
#pragma once

#if defined(ZOTA_COM_BUILDING)
#define ZOTA_COM_API __attribute__((visibility("default")))
#else
#define ZOTA_COM_API
#endif
