// The request instructions of the updater: requests placed on, generated for and removed
// from the selected resources, the winning request of a request id settled, and requests
// filtered by their variables.
#include <cstdint>
#include <string>

#include "engine/interpreters/ZelUpdaterContext.h"
#include "engine/interpreters/ZelUpdaterInterpreter.h"
#include "engine/interpreters/ZelUpdaterOperands.h"
#include "engine/model/ZelResourceRequest.h"
#include "engine/model/ZelStructure.h"

using namespace ZelDataVector;
using ZelUpdaterOperands::onResource;
using ZelUpdaterOperands::resolved;

namespace {

using Request = ZelResource::Request;

// Places one request on each selected resource: `create` makes it for the resource, then
// `addVariables` gives it its variables.
template <class Create, class AddVariables>
void placeRequests(ZelUpdaterInterpreter::Context &updater, Create create, AddVariables addVariables) {
  // The order matters: the request gets its variables before the resource receives it, so
  // addRequest sees it complete. Each resource gets a request of its own, and returning true
  // carries the walk on to the next one.
  updater.forEachSelected([&](ZelResource &resource) {
    Request *request = create(resource);
    addVariables(*request);
    resource.addRequest(request);
    return true;
  });
}

// The variable of the resource that the operand names, read as its number and its text (none
// when the variable has no text); a null operand or an unknown name reads 0 without text.
std::uint32_t readVariable(const ZelUpdaterInterpreter::Context &updater, const ZelResource &resource,
                           String variableId, const ZelImmStr **text) {
  *text = nullptr;
  ZelImmStr::Handle *variable = updater.variableHandle(variableId);
  if (variable == nullptr) return 0;
  const std::uint32_t number = resource.getVariable(variable, text);
  // A null string object is turned into a null pointer, so callers have a single test for "no
  // text". The number is still returned, since a variable can have a number without a text.
  if (*text != nullptr && (*text)->isNull()) *text = nullptr;
  return number;
}

// For callers that need the number alone. An operand that is null or names no known variable gives
// 0, which is how generateRequest treats its numeric operands that are left out.
std::uint32_t readNumber(const ZelUpdaterInterpreter::Context &updater, const ZelResource &resource,
                         String variableId) {
  const ZelImmStr *text = nullptr;
  return readVariable(updater, resource, variableId, &text);
}

// Deletes the requests of the id on the selected resources whose variable passes the number
// test (a mask; none: no test) and the pattern (none: no test); the number deleted. A
// variable, request id or pattern that cannot be resolved deletes nothing.
unsigned filterRequests(ZelUpdaterInterpreter::Context &updater, String requestId, String variableId,
                        const std::uint32_t *number, String pattern) {
  ZelImmStr::Handle *variable = nullptr;
  // A null operand and an unknown name must stay apart. Null leaves `variable` null and the filter
  // runs without a variable, while an unknown name returns here; letting it through would drop the
  // restriction and delete more requests than asked for.
  if (!variableId.isNull() && (variable = updater.variableHandle(variableId)) == nullptr) return 0;
  const regex_t *regex = nullptr;
  // The same distinction for the pattern: none given means no text test, but one that yields no
  // compiled expression ends the filter instead of matching everything.
  if (!pattern.isNull() && (regex = updater.patterns().compiled(updater.getText(pattern))) == nullptr) return 0;
  // Without a handle for the id there is nothing to compare requests with, so the walk is not
  // started.
  ZelImmStr::Handle *request = updater.lookupHandle(requestId);
  if (request == nullptr) return 0;
  unsigned deleted = 0;
  updater.forEachSelected([&](ZelResource &resource) {
    // The resource applies the tests and returns how many requests it deleted. If two selected
    // resources delete 2 and 3, the result is 5.
    deleted += resource.filterRequests(request, regex, variable, number);
    return true;
  });
  return deleted;
}

// The winning request of the id on each selected resource, by its text in every procedure;
// a resource where `act` fails is reported with `failure`.
void actOnWinningRequests(ZelUpdaterInterpreter::Context &updater, String requestId,
                          int (ZelResource::*act)(const char *), RetCodeReason failure) {
  // Fetched once, since the id is the same for every resource. The operations passed as `act` take
  // a text, so no handle form is needed here.
  const char *id = updater.textOf(requestId);
  updater.forEachSelected([&](ZelResource &resource) {
    // A result of 0 counts as failure. The warning names the resource and the id, as in "DB1(
    // Start )", and the walk continues, so one instruction can give several warnings.
    if ((resource.*act)(id) == 0) updater.setRetCode(rcWarning, failure, onResource(resource, id).c_str());
    return true;
  });
}

}  // namespace

// Settles the time reference first, then lets placeRequests create, fill and place one request per
// selected resource from the same operands.
void ZelUpdaterInterpreter::addRequest(ZelPCode::Interpreter::Context &context, String requestId,
                                       String requestSourceId, Word orderId, Word priority, Word modifiers,
                                       Word timeoutDate, Word timeoutTime, Word expirationDate, Word expirationTime,
                                       String expirationTimeRef, ArrayOfVars variables) {
  if (!checkResourcesSelected(context, rcWarning)) return;
  Context &updater = updaterContext(context);
  // Stays null when no reference is named, and the request is then created without one. A name
  // that cannot be found ends the instruction before the walk, so no resource is left with a
  // request while others have none.
  ZelTime::Ref *timeRef = nullptr;
  if (!expirationTimeRef.isNull()) {
    timeRef = resolved(updater, expirationTimeRef, [](auto id) { return ZelStructure::current->locateTimeRef(id); });
    if (timeRef == nullptr) {
      updater.setRetCode(rcInstructionError, rsnTimeRefNotFound, updater.textOf(expirationTimeRef));
      return;
    }
  }
  // Read once and used by both functions below, so the id, the source and the variables of a
  // request are given either as handles throughout or as texts throughout.
  const bool global = updater.isRunningGlobalProcedure();
  placeRequests(
      updater,
      [&](ZelResource &resource) {
        if (global)
          return resource.createRequest(updater.getHandle(requestId), updater.getHandle(requestSourceId), orderId,
                                        priority, modifiers, timeoutDate, timeoutTime, expirationDate,
                                        expirationTime, timeRef);
        return resource.createRequest(updater.getText(requestId), updater.getText(requestSourceId), orderId,
                                      priority, modifiers, timeoutDate, timeoutTime, expirationDate, expirationTime,
                                      timeRef);
      },
      [&](Request &request) {
        // Each element gives the request one variable with its number and text together. An empty
        // array leaves the request without variables, and it is still placed.
        for (Word i = 0; i < variables.getCount(); ++i) {
          const Var element = variables[i];
          if (global)
            request.addVariable(updater.getHandle(element.strId), element.uValue, updater.getHandle(element.strText));
          else
            request.addVariable(updater.getText(element.strId), element.uValue, updater.getText(element.strText));
        }
      });
}

// Uses the same placeRequests path as the instruction, but needs no operand lookup because the ids
// arrive as plain texts.
void ZelUpdaterInterpreter::addRequest(ZelPCode::Interpreter::Context &context, const char *requestId,
                                       const char *requestSourceId, Word orderId, Word priority, Word modifiers,
                                       Word timeoutDate, Word timeoutTime, AddRequestVars addRequestVars,
                                       void *pAddRequestVarsParm) {
  if (!checkResourcesSelected(context, rcWarning)) return;
  placeRequests(
      updaterContext(context),
      [&](ZelResource &resource) {
        // The two zeros are the expiration date and time and the null is the time reference, which
        // this form does not offer.
        return resource.createRequest(requestId, requestSourceId, orderId, priority, modifiers, timeoutDate,
                                      timeoutTime, 0, 0, nullptr);
      },
      [&](Request &request) {
        // Called after creation and before the resource receives the request, which is the point
        // where variables can be added.
        if (addRequestVars != nullptr) addRequestVars(&request, pAddRequestVarsParm);
      });
}

// Reads every value from the resource being visited, so the checks are made inside the walk. A
// failure stops the walk at that resource: if the third of four fails, the first two already have
// their requests and the fourth gets none.
void ZelUpdaterInterpreter::generateRequest(ZelPCode::Interpreter::Context &context, String varidForRequestId,
                                            String varidRequestSourceId, String varidForRequestAction,
                                            String varidForRequestPriority, String varidForRequestModifiers,
                                            String varidForRequestTimeoutDate, String varidForRequestTimeoutTime,
                                            String varidForRequestExpirationTimeoutDate,
                                            String varidForRequestExpirationTimeoutTime,
                                            String varidForRequestExpirationTimeRef, ArrayOfTxtVars variables) {
  if (!checkResourcesSelected(context, rcWarning)) return;
  Context &updater = updaterContext(context);
  updater.forEachSelected([&](ZelResource &resource) {
    const ZelImmStr *requestId = nullptr;
    const ZelImmStr *sourceId = nullptr;
    // Only the text matters here, so the returned number is dropped. A variable that has a number
    // but no text counts as missing.
    readVariable(updater, resource, varidForRequestId, &requestId);
    if (requestId == nullptr) {
      updater.setRetCode(rcInstructionError, rsnRequestNotFound, updater.textOf(varidForRequestId));
      return false;
    }
    readVariable(updater, resource, varidRequestSourceId, &sourceId);
    if (sourceId == nullptr) {
      updater.setRetCode(rcInstructionError, rsnRequestSourceNotFound, updater.textOf(varidRequestSourceId));
      return false;
    }
    ZelTime::Ref *timeRef = nullptr;
    const ZelImmStr *timeRefId = nullptr;
    // The time reference is optional in two ways: the operand may be null, or the variable it
    // names may have no text. Only a text that matches no known time reference is an error.
    if (!varidForRequestExpirationTimeRef.isNull())
      readVariable(updater, resource, varidForRequestExpirationTimeRef, &timeRefId);
    if (timeRefId != nullptr &&
        (timeRef = ZelStructure::current->locateTimeRef(timeRefId->getHandle())) == nullptr) {
      updater.setRetCode(rcInstructionError, rsnTimeRefNotFound, timeRefId->getText().c_str());
      return false;
    }
    // The id and source are passed on as the handles of the variables' texts, and the remaining
    // values are the number parts of their variables. This comes after the checks, so no request
    // has been created when one of them fails.
    Request *request = resource.createRequest(
        requestId->getHandle(), sourceId->getHandle(), readNumber(updater, resource, varidForRequestAction),
        readNumber(updater, resource, varidForRequestPriority), readNumber(updater, resource, varidForRequestModifiers),
        readNumber(updater, resource, varidForRequestTimeoutDate),
        readNumber(updater, resource, varidForRequestTimeoutTime),
        readNumber(updater, resource, varidForRequestExpirationTimeoutDate),
        readNumber(updater, resource, varidForRequestExpirationTimeoutTime), timeRef);
    // With strId "Target" and strText "Level", on a resource where Level holds 7 and "high", the
    // request gets a variable Target with 7 and "high".
    for (Word i = 0; i < variables.getCount(); ++i) {
      const TxtVar pair = variables[i];
      const ZelImmStr *text = nullptr;
      const std::uint32_t number = readVariable(updater, resource, pair.strText, &text);
      // The handle is acquired for this one call and released right after addVariable. The release
      // has to stay behind that call and run once for each acquire.
      ZelImmStr::Handle *name =
          resolved(updater, pair.strId, [](auto id) { return ZelVariable::acquireHandle(id); });
      // A source variable without text still passes on its number, with a null text.
      request->addVariable(name, number, text != nullptr ? text->getHandle() : nullptr);
      ZelVariable::releaseHandle(name);
    }
    resource.addRequest(request);
    return true;
  });
}

void ZelUpdaterInterpreter::removeRequest(ZelPCode::Interpreter::Context &context, String requestId,
                                          String requestSourceId) {
  if (!checkResourcesSelected(context, rcWarning)) return;
  Context &updater = updaterContext(context);
  // Resolved once before the walk, as the source is the same for every resource. When there is
  // none, the instruction ends with a single warning instead of one per resource.
  ZelAgent::Request::Source *source = resolved(
      updater, requestSourceId, [](auto id) { return ZelStructure::current->locateOrAddRequestSource(id, 1); });
  if (source == nullptr) {
    updater.setRetCode(rcWarning, rsnRequestSourceNotFound, updater.textOf(requestSourceId));
    return;
  }
  updater.forEachSelected([&](ZelResource &resource) {
    // The result of removeRequest comes back through `resolved`; 0 means this resource had no such
    // request. That is only a warning, and the next resource is still tried.
    if (resolved(updater, requestId, [&](auto id) { return resource.removeRequest(id, source); }) == 0)
      updater.setRetCode(rcWarning, rsnRequestNotFound, onResource(resource, updater.textOf(requestId)).c_str());
    return true;
  });
}

void ZelUpdaterInterpreter::removeWinningRequest(ZelPCode::Interpreter::Context &context, String requestId) {
  if (checkResourcesSelected(context, rcWarning))
    actOnWinningRequests(updaterContext(context), requestId, &ZelResource::removeWinningRequest, rsnRequestNotFound);
}

void ZelUpdaterInterpreter::satisfyWinningRequest(ZelPCode::Interpreter::Context &context, String requestId) {
  if (checkResourcesSelected(context, rcWarning))
    actOnWinningRequests(updaterContext(context), requestId, &ZelResource::satisfyWinningRequest,
                         rsnRequestNotFound);
}

// Walks the selection itself instead of using actOnWinningRequests, since it has no failure result
// to turn into a warning.
void ZelUpdaterInterpreter::lockWinningRequest(ZelPCode::Interpreter::Context &context, String requestId) {
  if (!checkResourcesSelected(context, rcWarning)) return;
  Context &updater = updaterContext(context);
  const char *id = updater.textOf(requestId);
  updater.forEachSelected([&](ZelResource &resource) {
    resource.lockWinningRequest(id);
    return true;
  });
}

// A result of 0 is reported as rsnRequestNotLocked here, while removing and satisfying report
// rsnRequestNotFound.
void ZelUpdaterInterpreter::unlockWinningRequest(ZelPCode::Interpreter::Context &context, String requestId) {
  if (checkResourcesSelected(context, rcWarning))
    actOnWinningRequests(updaterContext(context), requestId, &ZelResource::unlockWinningRequest,
                         rsnRequestNotLocked);
}

void ZelUpdaterInterpreter::filterRequestsByNumVariable(ZelPCode::Interpreter::Context &context, String requestId,
                                                        ArrayOfNumVars variables) {
  if (!checkResourcesSelected(context, rcWarning)) return;
  for (Word i = 0; i < variables.getCount(); ++i) {
    const NumVar element = variables[i];
    // The number is passed by address because a null pointer means "no number test"; a mask of 0
    // is therefore still a test. The address points into the local element, which lives until the
    // call returns.
    filterRequests(updaterContext(context), requestId, element.strId, &element.uValue, String{});
  }
}

void ZelUpdaterInterpreter::filterRequestsByTxtVariable(ZelPCode::Interpreter::Context &context, String requestId,
                                                        ArrayOfTxtVars variables) {
  if (!checkResourcesSelected(context, rcWarning)) return;
  for (Word i = 0; i < variables.getCount(); ++i) {
    const TxtVar element = variables[i];
    // The null pointer switches the number test off, so only the pattern decides.
    filterRequests(updaterContext(context), requestId, element.strId, nullptr, element.strText);
  }
}

void ZelUpdaterInterpreter::filterRequestsByVariable(ZelPCode::Interpreter::Context &context, String requestId,
                                                     ArrayOfVars variables) {
  if (!checkResourcesSelected(context, rcWarning)) return;
  for (Word i = 0; i < variables.getCount(); ++i) {
    const Var element = variables[i];
    // Passes both tests at once, so a request has to meet the mask and the pattern of the same
    // element. With a null text in the element, the number alone decides.
    filterRequests(updaterContext(context), requestId, element.strId, &element.uValue, element.strText);
  }
}
