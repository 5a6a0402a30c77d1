// Never compiled: the layering test feeds it to the include check as if it were in src/base.
#pragma once
#include "base/text.h"
#include "mail/pop3client.h"

#include <QString>
