// Everything the host and the gateway share: URL grammar, locks, registry, diagnostic log, paths.
#pragma once

#include "PVF/Adaptor/PVLock.h"
#include "PVF/Adaptor/PVLog.h"
#include "PVF/Adaptor/PVPaths.h"
#include "PVF/Adaptor/PVRegistry.h"
#include "PVF/Adaptor/PVURLParser.h"
