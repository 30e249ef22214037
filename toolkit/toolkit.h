#pragma once
// The whole public interface of the toolkit.
#include "toolkit/app.h"
#include "toolkit/canvas.h"
#include "toolkit/geometry.h"
#include "toolkit/layout.h"
#include "toolkit/object.h"
#include "toolkit/text.h"
#include "toolkit/theme.h"
#include "toolkit/widget.h"
