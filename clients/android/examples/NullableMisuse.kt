// Must NOT compile: the policy's e-mail is @Nullable, and Kotlin reads the
// annotation from classes.jar (the aar stage checks that kotlinc refuses it).
import com.tarnwave.kdauth.Kdauth

fun email(token: String?): String = Kdauth.sessionPolicy(token, 0).email
