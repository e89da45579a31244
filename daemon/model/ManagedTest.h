#pragma once
// Whether a model object of LISTMGDRSRC is a managed resource (Resource::isMgdRes with
// excludeVirtual). The resource kind installs its own test; until then a resource counts
// as managed while it belongs to a group, and a daemon-internal one not when excluded.
class ResBase;

using ManagedResourceTest = bool (*)(ResBase *object, bool excludeVirtual);

void setManagedResourceTest(ManagedResourceTest test);
bool isManagedResource(ResBase *object, bool excludeVirtual);
