/*
 * Compile-time stand-in for AndroidX's annotation of this name, so that the
 * classes carry it without a jar of AndroidX: Kotlin and Android lint read it
 * from the class files by its name. It has CLASS retention and is never
 * packed into classes.jar (the application's own androidx.annotation, or
 * none, is what exists at run time).
 */
package androidx.annotation;

import java.lang.annotation.Documented;
import java.lang.annotation.ElementType;
import java.lang.annotation.Retention;
import java.lang.annotation.RetentionPolicy;
import java.lang.annotation.Target;

@Documented
@Retention(RetentionPolicy.CLASS)
@Target({ElementType.METHOD, ElementType.PARAMETER, ElementType.FIELD, ElementType.LOCAL_VARIABLE,
        ElementType.ANNOTATION_TYPE, ElementType.PACKAGE})
public @interface Nullable {
}
