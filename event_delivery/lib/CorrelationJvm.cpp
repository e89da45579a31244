// State correlation through a Java virtual machine loaded into the process: a correlating send
// handle gives each event to the correlator class vek.correlation.EDStateCorrelator, which
// hands back those to be sent through its native method processNonCorrelatedEvent.
//
// The virtual machine, once created, stays for the life of the process (a process cannot
// create a second one); handles only count as its users. Every call into Java runs with the
// calling thread's own JNI environment, and a Java exception fails the call. The callback
// acts only for the address of a live correlating handle.
#include <dlfcn.h>
#include <jni.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "event_delivery/lib/Correlation.h"
#include "event_delivery/lib/Diagnostics.h"
#include "event_delivery/lib/Memory.h"
#include "event_delivery/lib/MokHandle.h"

namespace {

constexpr const char *MODULE = "ed_sc";
constexpr const char *LIBRARY = "libjvm.so";
constexpr const char *CREATE_ENTRY = "JNI_CreateJavaVM";
constexpr const char *CLASS = "vek/correlation/EDStateCorrelator";
constexpr const char *CREATE_METHOD = "createStateCorrelator";
constexpr const char *CREATE_SIGNATURE = "([BLjava/lang/String;)Lvek/correlation/EDStateCorrelator;";
constexpr const char *CORRELATE_METHOD = "correlateCEvent";
constexpr const char *CORRELATE_SIGNATURE = "(Ljava/lang/Object;Ljava/lang/String;)Z";
constexpr const char *DELETE_METHOD = "deleteStateCorrelator";
constexpr const char *DELETE_SIGNATURE = "(Ljava/lang/Object;)Ljava/lang/String;";
constexpr const char *NATIVE_METHOD = "processNonCorrelatedEvent";
constexpr const char *NATIVE_SIGNATURE = "([BLjava/lang/String;)Z";

// Put before and after the environment's library and class paths; this build adds nothing.
constexpr const char *PREPEND_JVMPATH = "";
constexpr const char *APPEND_JVMPATH = "";
constexpr const char *PREPEND_CLASSPATH = "";
constexpr const char *APPEND_CLASSPATH = "";

using CreateJavaVM = jint (*)(JavaVM **, void **, void *);

// The process's virtual machine: loaded and created once, never destroyed.
struct Machine {
  std::mutex lock;
  void *library = nullptr;
  JavaVM *vm = nullptr;
  int users = 0;
  std::set<mok_handle *> live;  // handles whose correlator may call back
};

Machine &machine() {
  static Machine *m = new Machine;  // outlives every static destructor
  return *m;
}

// A correlating handle's record.
struct Correlator {
  jclass cls = nullptr;           // global reference; null once forgotten
  jobject object = nullptr;       // global reference
  jmethodID correlate = nullptr;  // looked up once
};

Correlator *recordOf(mok_handle *handle) { return handle ? static_cast<Correlator *>(handle->correlator) : nullptr; }

// Joins the non-empty parts with ":".
std::string joined(std::initializer_list<const char *> parts) {
  std::string out;
  for (const char *part : parts) {
    if (part == nullptr || *part == '\0') continue;
    if (!out.empty()) out += ':';
    out += part;
  }
  return out;
}

// Detaches, when the thread ends, a thread that threadEnv attached.
struct Attachment {
  JavaVM *vm = nullptr;
  ~Attachment() {
    if (vm != nullptr) vm->DetachCurrentThread();
  }
};
thread_local Attachment tAttachment;

// The calling thread's environment, attaching the thread when it is not yet.
JNIEnv *threadEnv() {
  JavaVM *vm;
  {
    std::lock_guard<std::mutex> guard(machine().lock);
    vm = machine().vm;
  }
  if (vm == nullptr) return nullptr;
  void *env = nullptr;
  if (vm->GetEnv(&env, JNI_VERSION_1_2) == JNI_OK) return static_cast<JNIEnv *>(env);
  if (vm->AttachCurrentThread(&env, nullptr) != JNI_OK) return nullptr;
  tAttachment.vm = vm;
  return static_cast<JNIEnv *>(env);
}

// True (and the exception cleared and traced) when the last call into Java threw.
bool threw(JNIEnv *env, const char *what) {
  if (!env->ExceptionCheck()) return false;
  env->ExceptionClear();
  ED_TRACE(ED_ERR, MODULE, "Java exception in %s", what);
  return true;
}

// The library's first "libjvm.so" in the directories of `path`, or the plain name.
std::string libraryFile(const std::string &path) {
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      std::string file = path.substr(start, end - start) + "/" + LIBRARY;
      if (access(file.c_str(), R_OK) == 0) return file;
    }
    start = end + 1;
  }
  return LIBRARY;
}

// A Java string of UTF-8 bytes (no modified UTF-8 needed); null on failure.
jstring utf8String(JNIEnv *env, const char *text, size_t length) {
  jclass string = env->FindClass("java/lang/String");
  if (string == nullptr || threw(env, "FindClass String")) return nullptr;
  jmethodID make = env->GetMethodID(string, "<init>", "([BLjava/lang/String;)V");
  jbyteArray bytes = env->NewByteArray(static_cast<jsize>(length));
  jstring charset = env->NewStringUTF("UTF-8");
  jstring result = nullptr;
  if (make != nullptr && bytes != nullptr && charset != nullptr) {
    env->SetByteArrayRegion(bytes, 0, static_cast<jsize>(length), reinterpret_cast<const jbyte *>(text));
    result = static_cast<jstring>(env->NewObject(string, make, bytes, charset));
  }
  if (threw(env, "new String")) result = nullptr;
  env->DeleteLocalRef(charset);
  env->DeleteLocalRef(bytes);
  env->DeleteLocalRef(string);
  return result;
}

// The UTF-8 bytes of a Java string.
bool utf8Bytes(JNIEnv *env, jstring text, std::string &out) {
  jclass string = env->FindClass("java/lang/String");
  if (string == nullptr || threw(env, "FindClass String")) return false;
  jmethodID getBytes = env->GetMethodID(string, "getBytes", "(Ljava/lang/String;)[B");
  jstring charset = env->NewStringUTF("UTF-8");
  bool done = false;
  if (getBytes != nullptr && charset != nullptr) {
    auto bytes = static_cast<jbyteArray>(env->CallObjectMethod(text, getBytes, charset));
    if (!threw(env, "String.getBytes") && bytes != nullptr) {
      out.resize(static_cast<size_t>(env->GetArrayLength(bytes)));
      env->GetByteArrayRegion(bytes, 0, static_cast<jsize>(out.size()), reinterpret_cast<jbyte *>(out.data()));
      done = true;
    }
    env->DeleteLocalRef(bytes);
  }
  env->DeleteLocalRef(charset);
  env->DeleteLocalRef(string);
  return done;
}

void forgetClass(JNIEnv *env, Correlator *record) {
  if (record->cls != nullptr) env->DeleteGlobalRef(record->cls);
  record->cls = nullptr;
}

}  // namespace

extern "C" {

// The native method of the correlator class: the handle's address in sizeof(void *) bytes
// and an event to send. True when the handle is a live correlating one and the put reported
// more than 0.
JNIEXPORT jboolean JNICALL Java_vek_correlation_EDStateCorrelator_processNonCorrelatedEvent(JNIEnv *env, jclass,
                                                                                          jbyteArray address,
                                                                                          jstring event) {
  if (address == nullptr || event == nullptr || env->GetArrayLength(address) != sizeof(void *)) return JNI_FALSE;
  mok_handle *handle = nullptr;
  env->GetByteArrayRegion(address, 0, sizeof(void *), reinterpret_cast<jbyte *>(&handle));
  std::string text;
  if (!utf8Bytes(env, event, text)) return JNI_FALSE;
  Machine &m = machine();
  // Held through the put, so that the handle is not destroyed meanwhile.
  std::lock_guard<std::mutex> guard(m.lock);
  if (m.live.count(handle) == 0 || handle->em == nullptr) return JNI_FALSE;
  ED_TRACE(ED_TR1, MODULE, "state_correlator sending nonCorrelatedEvent");
  const int put = handle->em->put(handle, text.data(), static_cast<int>(text.size()));
  ED_TRACE(ED_TR2, MODULE, "Process and Release");
  return put > 0 ? JNI_TRUE : JNI_FALSE;
}

int init_jvm(mok_handle *handle) {
  ED_TRACE(ED_TR0, MODULE, "Initializing JVM...");
  Machine &m = machine();
  std::lock_guard<std::mutex> guard(m.lock);
  if (m.library == nullptr) {
    const std::string path = joined({PREPEND_JVMPATH, getenv("LD_LIBRARY_PATH"), APPEND_JVMPATH});
    ED_TRACE(ED_TR1, MODULE, "Setting %s: %s", "LD_LIBRARY_PATH", path.c_str());
    ED_TRACE(ED_TR1, MODULE, "Setting PATH Environment");
    const std::string file = libraryFile(path);
    m.library = dlopen(file.c_str(), RTLD_LAZY);
    if (m.library == nullptr) {
      const char *error = dlerror();
      ED_TRACE(ED_WNG, MODULE, "Unable to load %s", LIBRARY);
      fprintf(stderr, "Unable to load %s\n", LIBRARY);
      fprintf(stderr, "Error %s\n", error ? error : "");
      return 0;
    }
  }
  if (m.vm != nullptr) {
    ED_TRACE(ED_TR1, MODULE, "JVM already created");
  } else {
    const std::string classPath = joined({PREPEND_CLASSPATH, getenv("CLASSPATH"), APPEND_CLASSPATH});
    std::string option = "-Djava.class.path=" + classPath;
    ED_TRACE(ED_TR1, MODULE, "Setting CP PARM  : %s", option.c_str());
    ED_TRACE(ED_TR1, MODULE, "Setting JVM Environment");
    auto create = reinterpret_cast<CreateJavaVM>(dlsym(m.library, CREATE_ENTRY));
    if (create == nullptr) {
      ED_TRACE(ED_ERR, MODULE, "Can't find create Java VM");
      return 0;
    }
    JavaVMOption options[1];
    options[0].optionString = option.data();
    options[0].extraInfo = nullptr;
    JavaVMInitArgs arguments;
    arguments.version = JNI_VERSION_1_2;
    arguments.nOptions = 1;
    arguments.options = options;
    arguments.ignoreUnrecognized = JNI_FALSE;
    ED_TRACE(ED_TR1, MODULE, "Creating JVM");
    JNIEnv *env = nullptr;
    if (create(&m.vm, reinterpret_cast<void **>(&env), &arguments) < 0) {
      m.vm = nullptr;
      ED_TRACE(ED_ERR, MODULE, "Can't create Java VM");
      return 0;
    }
  }
  ED_TRACE(ED_TR1, MODULE, "Recording initialized JVM.");
  ++m.users;
  handle->correlator = new Correlator;
  return 1;
}

int init_state_correlator(mok_handle *handle, char *configuration) {
  Correlator *record = recordOf(handle);
  JNIEnv *env = record ? threadEnv() : nullptr;
  if (env == nullptr) {
    doFree(configuration);
    ED_TRACE(ED_ERR, MODULE, "attempt to initialize state_correlator, yet a JVM has not been created");
    return 0;
  }
  if (record->cls == nullptr) {
    ED_TRACE(ED_TR1, MODULE, "FindClass: %s", CLASS);
    jclass local = env->FindClass(CLASS);
    if (local == nullptr || threw(env, "FindClass")) {
      doFree(configuration);
      ED_TRACE(ED_ERR, MODULE, "Can't locate the %s class to initialize.", CLASS);
      return 0;
    }
    record->cls = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
  }
  ED_TRACE(ED_TR1, MODULE, "Registering native methods.");
  JNINativeMethod natives[] = {{const_cast<char *>(NATIVE_METHOD), const_cast<char *>(NATIVE_SIGNATURE),
                                reinterpret_cast<void *>(Java_vek_correlation_EDStateCorrelator_processNonCorrelatedEvent)}};
  if (env->RegisterNatives(record->cls, natives, 1) != 0) threw(env, "RegisterNatives");
  ED_TRACE(ED_TR1, MODULE, "Getting create_method: %s", CREATE_METHOD);
  jmethodID create = env->GetStaticMethodID(record->cls, CREATE_METHOD, CREATE_SIGNATURE);
  if (create == nullptr || threw(env, "GetStaticMethodID")) {
    doFree(configuration);
    ED_TRACE(ED_ERR, MODULE, "Can't locate the %s method.", CREATE_METHOD);
    forgetClass(env, record);
    return 0;
  }
  ED_TRACE(ED_TR1, MODULE, "porting arguments");
  jstring text = utf8String(env, configuration ? configuration : "", configuration ? strlen(configuration) : 0);
  doFree(configuration);
  jbyteArray address = env->NewByteArray(sizeof(void *));
  if (address != nullptr)
    env->SetByteArrayRegion(address, 0, sizeof(void *), reinterpret_cast<const jbyte *>(&handle));
  ED_TRACE(ED_TR1, MODULE, "Calling create_method: %s", CREATE_METHOD);
  jobject object = text && address ? env->CallStaticObjectMethod(record->cls, create, address, text) : nullptr;
  if (threw(env, CREATE_METHOD)) object = nullptr;
  env->DeleteLocalRef(text);
  env->DeleteLocalRef(address);
  if (object == nullptr) {
    ED_TRACE(ED_ERR, MODULE, "Can't create state correlator.");
    forgetClass(env, record);
    return 0;
  }
  record->object = env->NewGlobalRef(object);
  env->DeleteLocalRef(object);
  std::lock_guard<std::mutex> guard(machine().lock);
  machine().live.insert(handle);
  return 1;
}

int correlate_event(mok_handle *handle, const char *event) {
  Correlator *record = recordOf(handle);
  JNIEnv *env = record && record->cls ? threadEnv() : nullptr;
  if (env == nullptr) {
    ED_TRACE(ED_ERR, MODULE, "attempt to correlate_event, but state correlator was not initialized");
    return 0;
  }
  if (record->correlate == nullptr) {
    ED_TRACE(ED_TR1, MODULE, "Getting correlate_method: %s", CORRELATE_METHOD);
    record->correlate = env->GetStaticMethodID(record->cls, CORRELATE_METHOD, CORRELATE_SIGNATURE);
    if (record->correlate == nullptr || threw(env, "GetStaticMethodID")) {
      record->correlate = nullptr;
      ED_TRACE(ED_ERR, MODULE, "Can't locate the correlateCEvent method.");
      return 0;
    }
  }
  jstring text = utf8String(env, event, strlen(event));
  if (text == nullptr) return 0;
  ED_TRACE(ED_TR2, MODULE, "Calling correlate_method: %s", CORRELATE_METHOD);
  jboolean accepted = env->CallStaticBooleanMethod(record->cls, record->correlate, record->object, text);
  if (threw(env, CORRELATE_METHOD)) accepted = JNI_FALSE;
  env->DeleteLocalRef(text);
  return accepted ? 1 : 0;
}

int delete_state_correlator(mok_handle *handle) {
  Correlator *record = recordOf(handle);
  {
    // No callback reaches the handle from now on.
    std::lock_guard<std::mutex> guard(machine().lock);
    machine().live.erase(handle);
  }
  JNIEnv *env = record && record->cls ? threadEnv() : nullptr;
  if (env == nullptr) {
    ED_TRACE(ED_WNG, MODULE, "attempt to delete_state_correlator, but state correlator was not initialized");
    return 0;
  }
  ED_TRACE(ED_TR1, MODULE, "Getting delete_method: %s", DELETE_METHOD);
  jmethodID remove = env->GetStaticMethodID(record->cls, DELETE_METHOD, DELETE_SIGNATURE);
  if (remove == nullptr || threw(env, "GetStaticMethodID")) {
    ED_TRACE(ED_ERR, MODULE, "Can't locate the %s method.", DELETE_METHOD);
  } else {
    ED_TRACE(ED_TR1, MODULE, "Calling delete_method: %s", DELETE_METHOD);
    jobject answer = env->CallStaticObjectMethod(record->cls, remove, record->object);
    if (!threw(env, DELETE_METHOD)) env->DeleteLocalRef(answer);
  }
  env->DeleteGlobalRef(record->object);
  record->object = nullptr;
  forgetClass(env, record);
  return 0;
}

int destroy_jvm(mok_handle *handle) {
  ED_TRACE(ED_TR1, MODULE, "destroy_jvm");
  Correlator *record = recordOf(handle);
  if (record == nullptr) return 1;
  {
    std::lock_guard<std::mutex> guard(machine().lock);
    --machine().users;  // the machine itself stays: it cannot be created again
  }
  delete record;
  handle->correlator = nullptr;
  return 1;
}

}  // extern "C"
