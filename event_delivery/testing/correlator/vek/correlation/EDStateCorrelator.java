package vek.correlation;

// The tests' state correlator: it sends every event on at once through the native method,
// except events of class "Hold" (kept back) and "Refuse" (refused). Events of class "Throw"
// throw; "Width" is sent on only when the handle came in 8 bytes; "Bogus" is sent on with a
// handle that names no live handle; "Keep" keeps its handle and "Replay" sends its event
// with the handle kept, after that handle may have gone.
public class EDStateCorrelator {
  private final byte[] handle;
  private static byte[] kept;

  private EDStateCorrelator(byte[] handle) {
    this.handle = handle;
  }

  public static EDStateCorrelator createStateCorrelator(byte[] handle, String configuration) {
    return new EDStateCorrelator(handle);
  }

  public static boolean correlateCEvent(Object correlator, String event) {
    byte[] handle = ((EDStateCorrelator) correlator).handle;
    String kind = event.replaceFirst("^\u0003", "").split(";", 2)[0];
    switch (kind) {
      case "Hold":
        return true;
      case "Refuse":
        return false;
      case "Throw":
        throw new IllegalStateException("the tests' correlator throws");
      case "Width":
        return handle.length == 8 && processNonCorrelatedEvent(handle, event);
      case "Bogus":
        return processNonCorrelatedEvent(new byte[] {1, 2, 3, 4, 5, 6, 7, 8}, event);
      case "Keep":
        kept = handle;
        return processNonCorrelatedEvent(handle, event);
      case "Replay":
        return processNonCorrelatedEvent(kept, event);
      default:
        return processNonCorrelatedEvent(handle, event);
    }
  }

  public static String deleteStateCorrelator(Object correlator) {
    return "deleted";
  }

  private static native boolean processNonCorrelatedEvent(byte[] handle, String event);
}
