// Registers the pictures the build painted and compiled in (the "manager_pictures"
// resource of the manager's library).
#include "manager/manager-resources.h"

#include <QtGlobal>

void register_manager_resources() { Q_INIT_RESOURCE(manager_pictures); }
