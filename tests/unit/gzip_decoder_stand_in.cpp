// Until the gzip decoder joins the build: make_decoder() links, and gives no gzip decoder.
#include "read/gzip_decoder.h"

std::unique_ptr<Decoder> make_gzip_decoder() {
    return nullptr;
}
