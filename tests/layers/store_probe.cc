// Compiled only by the store's layer tests, with the store's include path and
// nothing more: the store's and the platform's headers are found, and the
// header named by DOOR_PROBE_HEADER, from a layer above, must not be.
#include "platform/files.h"
#include "store/list_store.h"
#include "store/listing_writer.h"
#include "store/record.h"
#include DOOR_PROBE_HEADER
