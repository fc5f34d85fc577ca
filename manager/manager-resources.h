// The manager's compiled-in pictures under ":/images/".
#pragma once

void register_manager_resources();
