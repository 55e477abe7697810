#include "AppServices.h"

CKVPLAYApp& TheApp() {
    static CKVPLAYApp app;
    return app;
}
