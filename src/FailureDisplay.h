#pragma once

// The one failure display every click goes through.

#include <QString>

#include <functional>

#include "Failure.h"

// Shows the application-modal stop box with the application title as caption,
// then gives the previously active window and focus widget back.
void showFailure(const QString &message);

// Runs one click handler; any failure it raises ends it and is shown, so no
// exception ever reaches Qt's event loop.
void runGuarded(const std::function<void()> &handler) noexcept;
