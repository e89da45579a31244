/*
 * Copies the reason number and text along with the exception base.
 */
#include "event/publisher/PubError.h"

PubError::PubError(const PubError &other)
    : std::exception(other), iv_retCodeReason(other.iv_retCodeReason), iv_strDetails(other.iv_strDetails) {}
