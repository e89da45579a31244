/*
 * Holds the configuration sources of one memory part in a map and steers their updates one at a
 * time. A source is made when its id is first asked for by a locateOrAdd call; prepareConfigUpdate
 * then opens an update on it and completeConfigUpdate closes it. Sources reach their owner through
 * the static Owner::current, of which there is one per P, and take themselves out of its map when
 * they are deleted. The lookups by character string need the part's current dictionary to be set.
 */
#pragma once

// Configuration sources and their owner for one memory part that holds configuration (the
// structure part and the schedule part): sources come from the part's class pool and their
// ids are interned in the part's dictionary.
#include <map>

#include "engine/foundation/ZelClassPool.h"
#include "engine/foundation/ZelGlobDictionary.h"
#include "engine/language/ZelConfig.h"

template <class P>
class ZelConfigFor {
 public:
  class Owner;

  class Object : public ZelConfig::Object {
   public:
    using ZelConfig::Object::Object;
  };

  class Source : public ZelGlobClassPool<P, Source, 16>::Element, public ZelConfig::Source {
   public:
    explicit Source(ZelImmStr::Handle *id) : ZelConfig::Source(id, nullptr) {}
    ~Source() override {
      // Runs before the base destructor, while the id that removeConfigSource looks up still
      // exists. Without this the map would keep a pointer to a deleted source.
      if (Owner::current) Owner::current->removeConfigSource(this);
    }
    ZelConfig::Source::Factory *getConfigSourceFactory() const override { return &cv_factory; }

   private:
    struct Factory : ZelConfig::Source::Factory {
      void deleteConfigSource(ZelConfig::Source *source) override { delete static_cast<Source *>(source); }
    };
    static inline Factory cv_factory;
  };

  // The part's sources by id (in handle order) and the source being updated.
  class Owner {
   public:
    static inline Owner *current = nullptr;

    Owner() { current = this; }
    ~Owner() {
      deleteConfiguration();
      // A later owner may have replaced this one; its registration then stays.
      if (current == this) current = nullptr;
    }
    Owner(const Owner &) = delete;
    Owner &operator=(const Owner &) = delete;

    ZelConfig::Source *locateOrAddConfigSource(ZelImmStr::Handle *id) {
      if (ZelConfig::Source *source = locateConfigSource(id)) return source;
      auto *source = new Source(id);
      iv_collOfConfigSources[id] = source;
      return source;
    }
    ZelConfig::Source *locateOrAddConfigSource(const char *id) {
      // Stays alive through the call, in which a new source builds its own ZelImmStr from the
      // handle.
      ZelImmStr interned(id, *ZelGlobDictionary<P>::current);
      return locateOrAddConfigSource(interned.getHandle());
    }
    ZelConfig::Source *locateConfigSource(ZelImmStr::Handle *id) const {
      auto it = iv_collOfConfigSources.find(id);
      return it == iv_collOfConfigSources.end() ? nullptr : it->second;
    }
    ZelConfig::Source *locateConfigSource(const char *id) const {
      return locateConfigSource(ZelGlobDictionary<P>::current->locateHandle(id));
    }

    // Completes an update in progress first.
    void prepareConfigUpdate(ZelConfig::Source *source, ZelConfig::UpdateMode mode, bool keepPart) {
      // With a complete update of A open, preparing B first deletes the objects of A that were not
      // defined again, and only then sets the mode of B. Preparing A a second time closes its
      // earlier update in the same way.
      completeConfigUpdate();
      source->prepareUpdate(mode, keepPart);
      iv_pUpdateConfigSource = source;
    }
    void prepareConfigUpdate(const char *id, ZelConfig::UpdateMode mode) {
      // The source leaves its part here and joins one on completion only if a part is being
      // applied then.
      prepareConfigUpdate(locateOrAddConfigSource(id), mode, false);
    }
    void completeConfigUpdate() {
      if (!iv_pUpdateConfigSource) return;
      iv_pUpdateConfigSource->completeUpdate();
      iv_pUpdateConfigSource = nullptr;
    }
    ZelConfig::Source *getUpdateConfigSource() const { return iv_pUpdateConfigSource; }
    // Only exchanges the pointer: no update is completed or prepared, and both sources keep their
    // modes. The caller can put the returned source back later.
    ZelConfig::Source *setUpdateConfigSource(ZelConfig::Source *source) {
      ZelConfig::Source *previous = iv_pUpdateConfigSource;
      iv_pUpdateConfigSource = source;
      return previous;
    }
    void removeConfigSource(ZelConfig::Source *source) {
      auto it = iv_collOfConfigSources.find(source->getId().getHandle());
      if (it != iv_collOfConfigSources.end() && it->second == source) iv_collOfConfigSources.erase(it);
      // Otherwise the next completeConfigUpdate would work on a source that may be gone.
      if (iv_pUpdateConfigSource == source) iv_pUpdateConfigSource = nullptr;
    }
    // Deletes every source, and with it every object.
    void deleteConfiguration() {
      while (!iv_collOfConfigSources.empty()) {
        ZelConfig::Source *source = iv_collOfConfigSources.begin()->second;
        // Taking the source out first makes the loop advance even if current points at another
        // owner. The second removal, from the source's destructor, then finds nothing to do.
        removeConfigSource(source);
        source->getConfigSourceFactory()->deleteConfigSource(source);
      }
    }
    void queryConfigSources(ZelDataVector::OutMsg::Table &table) const {
      for (const auto &[id, source] : iv_collOfConfigSources) source->query(table);
    }
    void queryConfigObjects(ZelDataVector::OutMsg::Table &table) const {
      for (const auto &[id, source] : iv_collOfConfigSources) source->queryObjects(table);
    }

   private:
    ZelConfig::Source *iv_pUpdateConfigSource = nullptr;
    // Keyed by handle pointer, so lookups compare addresses and not characters, and the queries do
    // not list the sources alphabetically.
    std::map<ZelImmStr::Handle *, ZelConfig::Source *> iv_collOfConfigSources;
  };
};
